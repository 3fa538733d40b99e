// Scenarist SCC caption files ("scc"), the caption file beside a clip.
//
// Reading parses the whole file at Open into caption lines; Read gives a
// frame's word. Writing collects the words of consecutive frames and
// writes one line per burst of captions: a line ends after eight filler
// words in a row, at 64 words, at a frame that does not follow the one
// before (a dropped frame must not shift the captions after it), and at
// Close.
//
// Timecodes are read and written at the media description's frame rate
// (the clip hands it over; without one 30000/1001), so a file written at 25
// frames per second reads back at the frames it was written from.
//
// A frame's word travels in StreamsDataAncillary::Captions: the first byte
// in bits 0-7, the second in bits 8-15, field 2's filler 0x8080 above;
// kNoCaption for a frame without captions.
//
// Used by one thread at a time; the clip serialises calls into it.
#pragma once

#include "formats/scctext.h"
#include "streams/io/streamsfile.h"

#include <cstdint>
#include <vector>

class StreamsFileScc : public StreamsFile {
public:
    // A line is written once it holds this many words.
    static constexpr size_t kMostWordsPerLine = 64;
    // More filler words than this after the last caption end a line.
    static constexpr int kMostTrailingFillers = 7;
    // A caption file larger than this is refused rather than loaded.
    static constexpr int64_t kMaxTextBytes = int64_t(16) << 20;

    StreamsFileScc();
    ~StreamsFileScc() override;

    using StreamsLib::Open;
    // The standard open sequence; reading parses the file.
    // STREAMS_BAD_CAPTIONS for text that is no SCC file, STREAMS_NO_ROOM
    // for a file above kMaxTextBytes; the node then stays closed.
    int Open() override;
    // STREAMS_WAS_NOT_OPEN when not open. Writes the words still collected;
    // STREAMS_FILE_ERROR when that failed.
    int Close() override;
    // "StreamsDataAncillary": Captions := the word of frame Frame, or
    // kNoCaption. Other records STREAMS_NOT_SUPPORTED.
    int Read(StreamsData* record) override;
    // "StreamsDataAncillary": its word at frame TimecodeOffset + Frame.
    // STREAMS_FILE_ERROR when a line could not be written,
    // STREAMS_OUT_OF_RANGE for a frame no timecode names;
    // STREAMS_NOT_SUPPORTED when not writing and for other records.
    int Write(StreamsData* record) override;
    int OpenRead() override;
    int OpenWrite() override;

private:
    void AddCapabilities() override;
    // The collected words without their trailing fillers as one line;
    // the collection starts anew either way.
    int WriteLine();
    void Reset();

    std::vector<SccLine> m_lines;
    // The lines follow each other in time without overlapping, so a frame's
    // line can be found by halving.
    bool m_ordered = true;
    bool m_reading = false;
    bool m_writing = false;
    // The line being collected.
    bool m_started = false;
    int64_t m_lineFrame = 0;
    std::vector<uint16_t> m_words;
    int m_trailingFillers = 0;
};
