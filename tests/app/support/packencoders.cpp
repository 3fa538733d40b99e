/*
 * Walks the shared pack's feature list and picks the encoders for one format. An entry's position
 * in the list is not its node number, so the node is read from a field of its own.
 */
#include "tests/app/support/packencoders.h"

#include "app/services/datasingleton.h"
#include "streams/records/datacodecfeatures.h"

namespace apptest {

std::vector<int64_t> packEncoders(uint32_t fourcc) {
    StreamsDataCodecFeatures codecs;
    QmrDataSingleton::queryCodecFeatures(&codecs);
    std::vector<int64_t> nodes;
    for (int n = 0; n < codecs.GetType64(StreamsDataCodecFeatures::EntryCount); ++n) {
        int64_t target = 0, direction = 0;
        codecs.QueryType64N(StreamsDataCodecFeatures::Target, target, n);
        codecs.QueryType64N(StreamsDataCodecFeatures::Direction, direction, n);
        // The code comes back in 64 bits and is cut to 32, so that high bits cannot spoil the
        // comparison.
        if (uint32_t(target) != fourcc || direction != kCodecEncode) continue;
        int64_t node = -1;
        codecs.QueryType64N(StreamsDataCodecFeatures::CodecNode, node, n);
        nodes.push_back(node);
    }
    return nodes;
}

}  // namespace apptest
