// CMX 3600 and GVG edit decision lists ("edl"). One event a line: event
// number, reel, channels, transition, then source in, source out, record
// in and record out. The dialect starts as GVG and becomes CMX 3600 at an
// "FCM:" line; it decides how the channel field reads. Notes ("*") name the
// clip of the event above them; "AUD" lines add audio 3 and 4 to it.
#pragma once

#include "formats/edl/edltext.h"
#include "formats/edl/streamsedl.h"

#include <string>
#include <vector>

class StreamsEdlGvg : public StreamsEdl {
public:
    enum Dialect : int { kDialectGvg = 0, kDialectCmx3600 = 1 };

    StreamsEdlGvg();

    // The track mask of a channel field in a dialect. CMX 3600: V, A, A2,
    // AA, B, A/V, A2/V, AA/V, NONE by their table; other codes by the GVG
    // rule's video bit and one audio bit per "A" in a row.
    static int64_t ChannelMask(const std::string& field, int dialect);

protected:
    int Parse(const char* text, size_t length) override;

private:
    void ParseEvent(const EdlLine& line, const std::vector<std::string>& fields, int dialect);
    void ParseHeader(const std::string& text, int* dialect);
    int m_latest = -1;
};
