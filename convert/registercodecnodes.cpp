/*
 * Offers five codec classes to the codec factory, each as a name paired with a function that
 * creates one, and stops at the first status other than STREAMS_OK.
 */
#include "convert/registercodecnodes.h"

#include "convert/codecs/streamscodecavi.h"
#include "convert/codecs/streamscodecaviddnx.h"
#include "convert/codecs/streamscodeccineform.h"
#include "convert/codecs/streamscodecqt.h"
#include "convert/codecs/streamscodecmainconcept.h"
#include "streams/factory/codecfactory.h"

#include <new>

namespace {

template <class Node>
StreamsLib* Make() {
    // A failed allocation gives null instead of throwing.
    return new (std::nothrow) Node;
}

}  // namespace

int RegisterCodecNodes() {
    const struct {
        const char* name;
        StreamsCodecConstructor construct;
    } classes[] = {
        {"StreamsCodecMainConcept", Make<StreamsCodecMainConcept>},
        {"StreamsCodecCineform", Make<StreamsCodecCineform>},
        {"StreamsCodecAvidDnx", Make<StreamsCodecAvidDnx>},
        {"StreamsCodecQt", Make<StreamsCodecQt>},
        {"StreamsCodecAvi", Make<StreamsCodecAvi>},
    };
    for (const auto& c : classes) {
        // On a refusal, later classes are not offered and earlier ones are not withdrawn here.
        const int rc = AddStreamsCodecClass(c.name, c.construct);
        if (rc != STREAMS_OK) return rc;
    }
    return STREAMS_OK;
}
