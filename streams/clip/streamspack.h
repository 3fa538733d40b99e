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
// Opening a codec node may take seconds (a codec proves what it can do by
// encoding a test frame), so Open only starts a thread that opens them and
// returns. Whatever reads the codec nodes or their list (Query of the list,
// Write, Do, GetCodecCount, WaitOpened) first waits for that thread to
// finish; Close asks it to open no further node and joins it.
//
// Threads: Open and Close run while nothing else uses the pack (start-up and
// shutdown). Between them the codec list does not change once the opening
// thread finished, so the GUI may query it and send configuration commands
// while engine threads call Do.
// The preferences are replaced under a lock, so the GUI may change them
// while frames are being converted. The codec nodes guard their own
// libraries.
#pragma once

#include "streams/records/datacodecfeatures.h"
#include "streams/records/datapack.h"
#include "streams/core/streamslib.h"

#include "system/thread.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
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
    // Starts creating and opening the codec nodes and merging their lists
    // on a thread of the pack's own (on the caller's thread when no thread
    // can be made). Answers 0 also when no codec node opens; STREAMS_ALREADY
    // when already open.
    int Open() override;
    // Stops the opening thread after the node it is opening, then closes and
    // deletes every codec node and empties the list. Answers 0; a codec node
    // that fails to close is logged.
    int Close() override;
    // "StreamsDataControl" (kCommandConfigure, kCommandAbout): to the codec
    // node whose pack index is the command's Argument. STREAMS_NOT_SUPPORTED with an
    // empty list; 0 without effect when no entry carries that index.
    int Write(StreamsData* record) override;
    // Two "StreamsDataVideoImage" records: converts the first into the
    // second through the best codec node. A "StreamsDataVideoImage" and a
    // "StreamsDataCodecFeatures": fills entry 0 of the latter with the
    // conversion that produces the image's format and size (and comes from
    // the source format entry 0 names, when it names one), the one the
    // first form would run: the preferred node's for the compressed format,
    // the first in list order without a preference, the last when the
    // preferred node has no such conversion.
    int Do(StreamsData* in, StreamsData* out) override;

    // A new, unopened codec node i (0 to 4) of the creation order; null when
    // its class is not registered or i is out of range.
    virtual StreamsLib* CreateCodec(int i);

    bool IsOpen() const { return m_open; }
    // Waits for the opening thread; the number of codec nodes kept.
    int GetCodecCount();
    // Returns once the codec nodes Open started opening are open and their
    // list merged (at once when nothing is being opened).
    void WaitOpened();
    // Whether the list is complete, without waiting.
    bool IsOpened() const { return m_opened.load(std::memory_order_acquire); }
    // What must hold before any reader sees the list (the preferences drawn
    // from it): while the codec nodes are being opened, hook runs on the
    // opening thread once the list is merged and before a waiting reader
    // goes on; otherwise at once, on the caller's thread. Each hook runs
    // once. A hook must not read the pack through a waiting call (it would
    // wait for itself): it is given the list.
    using OpenedHook = std::function<void(const StreamsDataCodecFeatures& list)>;
    void WhenOpened(OpenedHook hook);

private:
    // QOVThread's lowest.
    static constexpr int kOpeningPriority = 1;

    static void OpeningThread(QOVThread* thread, void* pack);
    // Creates, opens and keeps the codec nodes and merges their lists; stops
    // creating nodes when m_abandon is set.
    void OpenCodecNodes(StreamsLib* log);

    [[nodiscard]] int Convert(StreamsData* source, StreamsData* target);
    [[nodiscard]] int FindConversion(StreamsData* image, StreamsData* features);
    // The node of a pack index; null when there is none.
    StreamsLib* NodeAt(int64_t index) const;

    bool m_open = false;
    // Set while nothing is being opened, so the readers' wait is one load.
    std::atomic<bool> m_opened{true};
    std::atomic<bool> m_abandon{false};
    std::mutex m_openingLock;
    std::condition_variable m_openingDone;
    std::unique_ptr<QOVThread> m_opening;
    // Set while m_opening's thread is still to be joined.
    std::atomic<bool> m_openingJoinable{false};
    StreamsLib* m_openingLog = nullptr;
    // Hooks waiting for the list; guarded by m_openingLock.
    std::vector<OpenedHook> m_openedHooks;
    // Written only by the opening thread until m_opened is set.
    std::vector<StreamsLib*> m_nodes;
    StreamsDataCodecFeatures m_codecs;
    mutable std::mutex m_preferencesLock;
    StreamsDataPack m_preferences;
};
