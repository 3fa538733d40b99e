// The progress of a deck-driven operation: a status text, a value and a
// list of numbered messages. The edit engine updates it; the GUI polls it
// and compares the answer with the one it had.
//
//   0 (path)  status text (SetTypePath, QueryTypePath)                  empty
//   0 (64-bit)  the time stamp
//   1  list: entry n's value (SetType64N)
//   2  list: entry n's text (SetTypePathN)
//   3  a value of the operation                                            -1
//   4  number of entries (read only)                                        0
//
// Setting an entry at or beyond the end grows the list to n + 1 entries
// (new ones hold 0 and an empty text), at most 1024; reading beyond the end
// answers 8.
#pragma once

#include "streams/core/entrylist.h"
#include "streams/core/streamsdata.h"

class editStatusEntry {
public:
    virtual ~editStatusEntry() = default;

    bool operator==(const editStatusEntry& other) const { return value == other.value && text == other.text; }
    bool operator!=(const editStatusEntry& other) const { return !(*this == other); }

    int64_t value = 0;
    StreamsPath text;
};

class StreamsDataEditStatus : public StreamsData {
public:
    // Property indexes; the numbers are the contract with plug-ins and
    // stored files.
    enum Property : int {
        StatusText = 0,  // as a path; as a 64-bit value it is the time stamp
        EntryValues = 1,
        EntryTexts = 2,
        Value = 3,
        EntryCount = 4,
    };

    StreamsDataEditStatus();

    // The text, the value and every entry equal; the time stamp is not
    // compared.
    bool operator==(const StreamsDataEditStatus& other) const;
    bool operator!=(const StreamsDataEditStatus& other) const { return !(*this == other); }

    int SetTypePathN(int index, const StreamsPath& value, int n) override;
    int SetType64N(int index, int64_t value, int n) override;
    int QueryTypePathN(int index, StreamsPath& value, int n) override;
    int QueryType64N(int index, int64_t& value, int n) override;
    int CopyProperty(StreamsData* source, StreamsData* destination, int index) override;
    int CopyProperties(StreamsData* source, StreamsData* destination) override;

    // Empty text and list, property 3 back to -1; the time stamp stays.
    virtual void Reset();
    // Makes entry n exist for property 1 or 2: 8 for n outside 0 to 1023,
    // 3 for another property.
    virtual int ReserveEntry(int property, int n);
    // 0 when entry n exists and the property is 1 or 2, else 8.
    virtual int CheckEntry(int property, int n);

private:
    static const StreamsPropertyTable& Table();

    struct Properties {
        StreamsPath text;
        int64_t value = -1;
        StreamsEntryList<editStatusEntry> entries;
    };

    Properties m_p;
};
