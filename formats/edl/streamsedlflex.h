// FLEx telecine logs ("flx"): fixed-column records, one a line, each
// opened by a three-digit type. Heading records become heading pairs; an
// edit record ("100") opens an event that the scene/take ("110") and
// timing ("300") records after it fill; its rate judges their labels.
// Fields are trimmed of the padding that fills their columns.
#pragma once

#include "formats/edl/streamsedl.h"

class StreamsEdlFlex : public StreamsEdl {
public:
    StreamsEdlFlex();

protected:
    int Parse(const char* text, size_t length) override;

private:
    int m_latest = -1;
    EdlCounting m_latestCounting;
};
