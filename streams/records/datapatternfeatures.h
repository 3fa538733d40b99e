// The test patterns the pattern node offers: one entry per pattern, and one
// per raster size for patterns offered in several sizes. The meanings of
// value 2 and of the five flags are the pattern node's.
//
// Element n of a list property addresses entry n:
//   1  pattern code (32-bit, zero-extended)
//   2  a value of the pattern (32-bit, sign-extended); -1 in a new entry
//   3  width (32-bit, zero-extended)
//   4  height (32-bit, zero-extended)
//   5  pattern name (path)
//   6 to 10  five flags (any non-zero value stores 1)
//  11  number of entries (QueryType64, or element 0 of QueryType64N)
//
// A setter first makes entry n exist: the list grows to n + 1 entries, at
// most 1024 (n of 1024 or more answers 8 and changes nothing). A reader
// answers 8 for an entry beyond the list and leaves the output untouched.
#pragma once

#include "streams/core/entrylist.h"
#include "streams/core/streamsdata.h"

class imagePatternEntry {
public:
    virtual ~imagePatternEntry() = default;
    uint32_t code = 0;
    int32_t value = -1;
    uint32_t width = 0;
    uint32_t height = 0;
    StreamsPath name;
    int32_t flags[5] = {};
};

class StreamsDataVideoImagePatternFeatures : public StreamsData {
public:
    // Property indexes; the numbers are the contract with plug-ins and
    // stored files.
    enum Property : int {
        Code = 1,
        Value = 2,
        Width = 3,
        Height = 4,
        Name = 5,
        Flag6 = 6,
        Flag7 = 7,
        Flag8 = 8,
        Flag9 = 9,
        Flag10 = 10,
        EntryCount = 11,
    };

    StreamsDataVideoImagePatternFeatures();

    int SetTypePathN(int index, const StreamsPath& value, int n) override;
    int SetType64N(int index, int64_t value, int n) override;
    int QueryTypePathN(int index, StreamsPath& value, int n) override;
    int QueryType64N(int index, int64_t& value, int n) override;

    // Makes entry n exist: 8 for n outside 0 to 1023. A property that names
    // no field answers 0 and changes nothing (its setter then answers 3).
    virtual int EnsureEntry(int property, int n);
    // 0 when entry n exists; a property that names no field passes element
    // 0 only.
    virtual int CheckEntry(int property, int n);

    // An empty list.
    void Reset();

private:
    static const StreamsPropertyTable& Table();

    struct Properties {
        StreamsEntryList<imagePatternEntry> entries;
    };

    Properties m_p;
};
