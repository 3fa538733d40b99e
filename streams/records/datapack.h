// The codec pack's preferences: for some compressed formats, the codec node
// of the pack that should serve them.
//
// Element n of a list property addresses preference n:
//   1  codec index (into the pack's codec nodes), 64-bit; -1 any codec      -1
//   2  the compressed four-character code the preference is for (32-bit,
//      zero-extended)                                                      0
//   3  number of preferences (read only; QueryType64)
// QueryType64 (1) answers -1 (any codec) whatever the list holds.
//
// Setting element n grows the list to n + 1 preferences with defaults. The
// list holds at most 1024: a preference per compressed format needs a few
// dozen, and a larger element must not make one setter allocate without
// limit (8, nothing changes). Reading a missing element leaves the default
// written (-1 or 0) and answers 8.
#pragma once

#include "streams/core/entrylist.h"
#include "streams/core/streamsdata.h"

#include <cstdint>

class StreamsDataPackPreferred {
public:
    virtual ~StreamsDataPackPreferred() = default;

    int64_t codecIndex = -1;
    uint32_t fourcc = 0;
};

class StreamsDataPack : public StreamsData {
public:
    // Property indexes; the numbers are the contract with plug-ins and
    // stored files.
    enum Property : int {
        Codec = 1,
        Fourcc = 2,
        PreferenceCount = 3,
    };

    static constexpr int kMaxPreferences = 1024;
    // Codec's value for "any codec of the pack".
    static constexpr int64_t kAnyCodec = -1;

    StreamsDataPack();
    StreamsDataPack(const StreamsDataPack& other);
    StreamsDataPack& operator=(const StreamsDataPack& other);

    int SetType64N(int index, int64_t value, int n) override;
    int QueryType64N(int index, int64_t& value, int n) override;
    int QueryType64(int index, int64_t& value) override;
    // Every preference through the accessors, then the time stamp.
    int CopyProperties(StreamsData* source, StreamsData* destination) override;

    // The codec index of the first preference for the code; -1 when there is
    // none. Allocates nothing.
    int64_t PreferredCodec(uint32_t fourcc) const;

private:
    static const StreamsPropertyTable& Table();

    struct Properties {
        StreamsEntryList<StreamsDataPackPreferred, kMaxPreferences> entries;
    };

    Properties m_p;
};
