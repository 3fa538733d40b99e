// The edit-list file types an edit-list reader accepts; the batch node
// merges its readers' records into one.
//
// Element n of a list property addresses entry n:
//   1  extension of an edit-list file type (path)
//   2  description (path)
//   3  the file type's number within its reader (the reader writes n for
//      entry n)
//   4  the reader's index, 0 to 3, written by the batch node as it merges
//   5  number of entries (QueryType64)
//
// A setter first makes entry n exist: the list grows to n + 1 entries, new
// ones empty, at most 1024 (n of 1024 or more answers 8 and changes nothing).
// A reader answers 8 for an entry beyond the list and leaves the output
// untouched.
#pragma once

#include "streams/core/entrylist.h"
#include "streams/core/streamsdata.h"

class extEdlEntry {
public:
    virtual ~extEdlEntry() = default;
    StreamsPath extension;
    StreamsPath description;
    int64_t type = 0;
    int64_t reader = 0;
};

class StreamsDataEdlFeatures : public StreamsData {
public:
    // Property indexes; the numbers are the contract with plug-ins and
    // stored files.
    enum Property : int {
        Extension = 1,
        Description = 2,
        FileType = 3,
        Reader = 4,
        EntryCount = 5,
    };

    StreamsDataEdlFeatures();

    int SetTypePathN(int index, const StreamsPath& value, int n) override;
    int SetType64N(int index, int64_t value, int n) override;
    int QueryTypePathN(int index, StreamsPath& value, int n) override;
    int QueryType64N(int index, int64_t& value, int n) override;

    // An empty list.
    virtual void Reset();
    // Makes entry n exist for properties 1 to 4: 8 for n outside 0 to 1023
    // or another property.
    virtual int EnsureEntry(int property, int n);
    // 0 when entry n exists (properties 1 to 4) or n is 0 (the count, 5);
    // else 8.
    virtual int CheckEntry(int property, int n);

    // Appends copies of all of the other record's entries, or none when the
    // list would grow beyond 1024 entries (8).
    int AppendEntries(const StreamsDataEdlFeatures& other);

private:
    static const StreamsPropertyTable& Table();

    struct Properties {
        StreamsEntryList<extEdlEntry> entries;
    };

    Properties m_p;
};
