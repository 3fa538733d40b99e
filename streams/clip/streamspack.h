// The codec pack: the one node through which the engines compress and
// decompress video frames.
//
// Open creates the five codec nodes by class name (codecfactory.h) in a fixed
// order, keeps those that open, and merges their capability records into one
// list in which every entry names the codec node that serves it (its pack
// index, the node's position among the kept ones). Do routes each
// conversion to a suitable codec node, honouring the preferences
// (StreamsDataPack) for the compressed format.
//
// Threads: Open and Close run while nothing else uses the pack (start-up and
// shutdown). Between them the codec list does not change, so the GUI may
// query it and send configuration commands while engine threads call Do.
// The preferences are replaced under a lock, so the GUI may change them
// while frames are being converted. The codec nodes guard their own
// libraries.
#pragma once

#include "streams/records/datacodecfeatures.h"
#include "streams/records/datapack.h"
#include "streams/core/streamslib.h"

#include <mutex>
#include <vector>

class StreamsPack : public StreamsLib {
public:
    StreamsPack();
    // Closes.
    ~StreamsPack() override;

    // "StreamsDataCodecFeatures": a copy of the merged list (empty before
    // Open); "StreamsDataPack": a copy of the preferences.
    int Query(StreamsData* record) override;
    // "StreamsDataPack": replaces the preferences.
    int Set(StreamsData* record) override;
    using StreamsLib::Open;
    // Creates and opens the codec nodes and merges their lists. Answers 0
    // also when no codec node opened; STREAMS_ALREADY when already open.
    int Open() override;
    // Closes and deletes every codec node and empties the list. Answers 0;
    // a codec node that fails to close is logged.
    int Close() override;
    // "StreamsDataControl" (kCommandConfigure, kCommandAbout): to the codec
    // node whose pack index is the command's Argument. STREAMS_NOT_SUPPORTED with an
    // empty list; 0 without effect when no entry carries that index.
    int Write(StreamsData* record) override;
    // Two "StreamsDataVideoImage" records: converts the first into the
    // second through the best codec node. A "StreamsDataVideoImage" and a
    // "StreamsDataCodecFeatures": fills entry 0 of the latter with the
    // conversion that produces the image's format and size (and comes from
    // the source format entry 0 names, when it names one): the preferred
    // node's for the compressed format, else the first in list order.
    int Do(StreamsData* in, StreamsData* out) override;

    // A new, unopened codec node i (0 to 4) of the creation order; null when
    // its class is not registered or i is out of range.
    virtual StreamsLib* CreateCodec(int i);

    bool IsOpen() const { return m_open; }
    int GetCodecCount() const { return int(m_nodes.size()); }

private:
    [[nodiscard]] int Convert(StreamsData* source, StreamsData* target);
    [[nodiscard]] int FindConversion(StreamsData* image, StreamsData* features);
    // The node of a pack index; null when there is none.
    StreamsLib* NodeAt(int64_t index) const;

    bool m_open = false;
    std::vector<StreamsLib*> m_nodes;
    StreamsDataCodecFeatures m_codecs;
    mutable std::mutex m_preferencesLock;
    StreamsDataPack m_preferences;
};
