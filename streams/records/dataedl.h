// An edit list or batch list read from a file: a list of events with their
// names, tape, timecodes, tracks and rate, and a list of text pairs. The
// edit-list readers fill it; the batch capture takes events from it.
//
// Record properties:
//   1  a value copied with the record; SetType64 (1) answers 0 and leaves
//      it unchanged                                                         0
//   2  number of events (read only)                                         0
//  20  number of text pairs (read only)                                     0
//  21  list: first text of pair n (SetTypePathN)
//  22  list: second text of pair n (SetTypePathN)
//
// Event properties, element n = event n (cmdEntry; batch-list columns in
// brackets):
//   3  carried and copied              10  in point ["In"]
//   4  clip name                       11  out point ["Out"]
//   5  name or description ["Name",    12  duration ["Duration"]
//      "DESCRIPT"]                     13  track mask: bit 0 video, bits 1
//   6  log note ["Log Note",               to 8 audio tracks 1 to 8
//      "COMMENTS"]                         ["Tracks"] (SetType64N)
//   7  take ["Take"]                   14  media start ["Media Start", "Start"]
//   8  scene ["Scene"]                 15  media end ["Media End", "End"]
//   9  tape ["Tape"]                   16  frame-rate code 0 to 16; other
//                                          values store 0 and answer 8
//                                          (SetType64N, sign-extended) ["FPS"]
//  17, 18  carried and copied texts    19  carried and copied (flag)
//  23  drop frame: the event's source times count drop frame (the list's
//      frame-code line or a ";" in them) (flag)
//  24  generator: the reel names black or bars, not a tape; the event
//      keeps its times but nothing is captured from tape for it (flag)
//
// Timecode texts (10, 11, 12, 14, 15) are kept exactly as the list wrote
// them, and keep the list's meaning: a CMX 3600 or ALE out point is the
// first frame not included (the duration is out - in), while the edit
// engine's lines take inclusive outs; batch capture converts. An event the
// reader could not fill safely carries the incomplete flag (19).
//
// Texts are set with SetTypePathN, 13, 16, 19, 23 and 24 with SetType64N. A setter
// first makes event (or pair) n exist: the list grows to n + 1 elements, new
// events with empty texts, 0 values and flags clear, at most 1024 events and
// 1024 pairs; n of 1024 or more answers 8. A reader answers 8 for an element
// beyond its list.
#pragma once

#include "streams/core/entrylist.h"
#include "streams/core/streamsdata.h"

class cmdEntry {
public:
    static constexpr int kTextCount = 14;

    virtual ~cmdEntry() = default;

    // Texts of the event properties 3 to 12, 14, 15, 17 and 18, in that
    // order.
    StreamsPath texts[kTextCount];
    int64_t tracks = 0;
    int32_t rateCode = 0;
    int32_t flag = 0;
    int32_t dropFrame = 0;
    int32_t generator = 0;
};

class StreamsDataEdl : public StreamsData {
public:
    // Property indexes; the numbers are the contract with plug-ins and
    // stored files.
    enum Property : int {
        Value1 = 1,
        EventCount = 2,
        Value3 = 3,
        ClipName = 4,
        Name = 5,
        LogNote = 6,
        Take = 7,
        Scene = 8,
        Tape = 9,
        In = 10,
        Out = 11,
        Duration = 12,
        Tracks = 13,
        MediaStart = 14,
        MediaEnd = 15,
        RateCode = 16,
        Text17 = 17,
        Text18 = 18,
        Flag19 = 19,
        PairCount = 20,
        PairFirst = 21,
        PairSecond = 22,
        DropFrame = 23,
        Generator = 24,
    };

    StreamsDataEdl();

    int SetTypePathN(int index, const StreamsPath& value, int n) override;
    int SetType64N(int index, int64_t value, int n) override;
    int SetType64(int index, int64_t value) override;
    int QueryTypePathN(int index, StreamsPath& value, int n) override;
    int QueryType64N(int index, int64_t& value, int n) override;
    int CopyProperty(StreamsData* source, StreamsData* destination, int index) override;

    // No events, no pairs, property 1 back to 0; the time stamp stays.
    virtual void Reset();
    // Makes element n of the list of the property exist (events for 3 to
    // 19, 23 and 24, pairs for 21 and 22): 8 for n outside 0 to 1023, 3 for another
    // property.
    virtual int ReserveEvent(int property, int n);
    // 0 when element n exists in the list of the property, else 8 (another
    // property counts as an empty list).
    virtual int CheckEvent(int property, int n);

private:
    static const StreamsPropertyTable& Table();

    struct Pair {
        StreamsPath first;
        StreamsPath second;
    };

    struct Properties {
        int64_t value1 = 0;
        StreamsEntryList<cmdEntry> events;
        StreamsEntryList<Pair> pairs;
    };

    Properties m_p;
};
