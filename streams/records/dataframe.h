// A bundle of up to 16 records that travel together, usually one video
// image, one audio block and one ancillary record, plus five 64-bit values
// the engines keep for their own bookkeeping.
//
// Ownership: a record added as owned (borrowed false) is deleted with the
// frame; a borrowed record stays with its owner. A record the frame refused
// (full, null, already held) stays with the caller.
//
// The frame has no numbered properties beyond the time stamp; Query and Set
// between frames copy only the time stamp.
#pragma once

#include "streams/core/streamsdata.h"

class StreamsDataFrame : public StreamsData {
public:
    static constexpr int kMaxRecords = 16;

    StreamsDataFrame();
    // Deletes the owned records.
    ~StreamsDataFrame() override;

    // Stores the record in the first empty entry: 0; STREAMS_NO_ROOM when all
    // 16 are used; STREAMS_NOT_SUPPORTED for a null record, the frame itself
    // or a record the frame already holds.
    int AddData(StreamsData* record, bool borrowed) override;
    // The record of entry i; null for i outside 0 to 15 or an empty entry.
    StreamsData* GetData(int i) override;
    // The entries from entry 0 up to the first empty one.
    int GetCount() override;
    int64_t GetSequence() override;

    // The n-th record (from 0, in entry order) whose class name is
    // className; null when there are fewer.
    virtual StreamsData* FindData(const char* className, int n);
    virtual void SetSequence(int64_t value);
    virtual void SetPoolState(int64_t value);
    virtual int64_t GetPoolState();
    virtual void SetFrameTime(int64_t value);
    virtual int64_t GetFrameTime();
    virtual void SetDeviceFrame(int64_t value);
    virtual int64_t GetDeviceFrame();
    virtual void SetMark(int64_t value);
    virtual int64_t GetMark();
    // Exchanges every entry, every borrowed flag and the five values.
    virtual void Swap(StreamsDataFrame* other);

    // True when entry i holds a borrowed record.
    bool IsBorrowed(int i) const;

private:
    struct Entry {
        StreamsData* record = nullptr;
        bool borrowed = false;
    };

    Entry m_entries[kMaxRecords];
    int64_t m_sequence = 0;
    int64_t m_poolState = 0;
    int64_t m_frameTime = 0;
    int64_t m_deviceFrame = 0;
    int64_t m_mark = 0;
};
