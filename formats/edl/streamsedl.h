// Base of the edit-list and batch-list readers (ALE, CMX 3600 / GVG, FLEx,
// tab-separated batch lists). A reader serves one file: the base loads the
// whole file as text at Open, the reader's Parse turns the text into the
// events and heading pairs of a StreamsDataEdl at Read, and the base then
// completes the events (clip names, incomplete flags) and copies the list
// to the caller.
//
// Lists come from editors, telecine and loggers of other makers, so a
// reader takes what they really write and never fails on a line it cannot
// use: it leaves the event's field empty and marks the event incomplete
// (StreamsDataEdl::Flag19) so that nothing captures a wrong range, and logs
// "line N: why" to its log sink. Only a file that is no text at all (NUL
// bytes) answers STREAMS_BAD_DATA. A UTF-8 byte-order mark before the text
// is skipped.
//
// Timecode texts are stored exactly as written and keep their list's
// meaning: a CMX 3600 or ALE out point is the first frame not included (the
// duration is out - in), a FLEx event has a start and a duration. A label
// that names no frame (a frame field of 60 or more, or at or above the
// list's own rate, or a label drop-frame counting skips) is refused. An
// event whose source out is not after its source in (the short way round
// midnight), or whose duration is zero, holds nothing to capture: it is
// kept, incomplete. An event whose reel names black or bars is marked a
// generator (StreamsDataEdl::Generator).
//
// Used by one thread at a time.
#pragma once

#include "formats/edl/edltext.h"
#include "streams/core/streamslib.h"
#include "streams/records/dataedl.h"
#include "streams/records/dataedlfeatures.h"
#include "streams/records/datafile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class StreamsEdl : public StreamsLib {
public:
    struct Connection {
        enum : uint32_t {
            Log = 0,
            Io = 1,  // the I/O node that holds the list file
        };
    };

    // A list file larger than this is no list; it is refused rather than
    // loaded as text.
    static constexpr int64_t kMaxTextBytes = int64_t(16) << 20;

    StreamsEdl();
    ~StreamsEdl() override;

    // "StreamsDataEdlFeatures": a copy of the file types the reader
    // registered. Anything else STREAMS_NOT_SUPPORTED.
    int Query(StreamsData* record) override;
    // "StreamsDataFile": kept as the file request. Anything else
    // STREAMS_NOT_SUPPORTED.
    int Set(StreamsData* record) override;
    using StreamsLib::Open;
    // STREAMS_ALREADY when open; STREAMS_FILE_ERROR without an I/O node, a
    // size the I/O node refuses or 0 (logged as an empty file), or a failed
    // read; STREAMS_NO_ROOM for a file above kMaxTextBytes or without
    // memory for it. A request for reading loads the whole file.
    int Open() override;
    // STREAMS_FILE_ERROR without an I/O node (the node is closed all the
    // same); otherwise 0.
    int Close() override;
    // "StreamsDataEdl": parses the loaded text afresh and completes the
    // events; the record receives the list. STREAMS_NOT_SUPPORTED without
    // loaded text, STREAMS_BAD_DATA for a file with NUL bytes (the record
    // then receives an empty list), else Parse's answer.
    int Read(StreamsData* record) override;
    // "StreamsDataEdl": copied into the list; lists are not written, so the
    // answer is STREAMS_NOT_SUPPORTED. Other records go to the base.
    int Write(StreamsData* record) override;

    // Adds entry n = kind: extension, description, kind.
    virtual int AppendFileType(const char* extension, const char* description, int kind);
    // Completes every event of a "StreamsDataEdl": an event without a clip
    // name takes scene "_" take (each trimmed and cut at its first blank)
    // when both are there, else its event number, else its index in
    // decimal; an event without media start, or without both media end and
    // duration, gets the incomplete flag. STREAMS_NOT_SUPPORTED for another
    // record.
    virtual int BuildClipList(StreamsData* list);
    // Appends the pair unless the key or the value is empty or blank.
    virtual void AddHeaderPair(const std::string& key, const std::string& value);
    // The frame-rate code (1 to 16) of the table rate nearest to the number
    // in the text, when within 0.1 frames per second of it: "30" gives
    // 30/1, "29.97" 30000/1001, "23.976" 24000/1001; 0 for no number or
    // no rate near it.
    static int FrameRateCode(const std::string& text);
    // Lists are read only: STREAMS_NOT_SUPPORTED.
    virtual int WriteList();

    // Whether a reel names a generator rather than a tape: "BL", "BLK",
    // "BLACK" or "BARS" in any case.
    static bool IsGeneratorReel(const std::string& reel);

protected:
    // Fills m_list from the text; 0 on success.
    virtual int Parse(const char* text, size_t length) = 0;

    // The index of a new event for the list line numbered line, or -1 when
    // the list is full (logged once, at the first line turned away).
    int NewEvent(int line);
    // The number of events made so far.
    int EventCount() const { return m_events; }
    // A text of event n, from the list's bytes.
    void SetText(int n, int property, const std::string& bytes);
    // A timecode of event n: stored as written when it is a label that
    // names a frame in the counting; a source time (media start or end)
    // counted drop frame marks the event drop frame. Otherwise the field
    // stays empty, the event is incomplete and "line N: <what> "<text>"
    // <why>" is logged. An empty text stores nothing.
    void SetTimecode(int n, int property, const std::string& text, int line, const char* what,
                     const EdlCounting& counting = EdlCounting());
    // Text property of event n as UTF-8 bytes; "" when empty, missing or
    // longer than a list's fields run (63 bytes).
    std::string EventText(int property, int n);
    // Marks event n incomplete and logs "line N: <why>".
    void Refuse(int n, int line, const std::string& why);
    // "line N: <why>" to the log sink.
    void LogLine(int line, const std::string& why);

    StreamsDataEdl m_list;

private:
    // Marks generators, and events that hold nothing to capture.
    void CheckEvents();

    StreamsDataFile m_file;
    StreamsDataEdlFeatures m_features;
    std::string m_text;
    bool m_open = false;
    bool m_loaded = false;
    int m_events = 0;
    std::vector<int> m_eventLines;  // the list line of each event
    bool m_fullLogged = false;
};
