/*
 * Turns caption text into one word per frame and back. For reading, OpenRead parses the whole text
 * into m_lines and Read looks frames up there without touching the file. For writing, Write
 * gathers the words of consecutive frames in m_words and WriteLine puts them out as one line of
 * text, so the last words may reach the file only at Close. Reset empties both sides as an open
 * starts and as the node closes.
 */
#include "formats/streamsfilescc.h"

#include "streams/records/dataancillary.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <new>
#include <string>

namespace {

// Write, read, caption file.
constexpr int32_t kSccFlags = 0x23;

}  // namespace

StreamsFileScc::StreamsFileScc() { SetName("StreamsFileScc"); }

void StreamsFileScc::AddCapabilities() {
    SetFileTypeAndToolkit("scc", "Closed Caption File", kSccFlags, "QOV Closed Caption File Parser");
}

StreamsFileScc::~StreamsFileScc() {
    if (m_isOpen) Close();
}

void StreamsFileScc::Reset() {
    m_lines.clear();
    // OpenRead only ever clears this, so it has to start true; an empty list counts as ordered.
    m_ordered = true;
    m_reading = false;
    m_writing = false;
    m_started = false;
    m_lineFrame = 0;
    m_words.clear();
    m_trailingFillers = 0;
}

int StreamsFileScc::Open() {
    const int rc = OpenSequence(false);
    // With m_isOpen still false this class's Close would return at once, so the base is closed
    // directly and partly parsed state is dropped.
    if (rc != STREAMS_OK && !m_isOpen) {
        StreamsFile::Close();
        Reset();
    }
    return rc;
}

int StreamsFileScc::Close() {
    if (!m_isOpen) return STREAMS_WAS_NOT_OPEN;
    // The collected line must go out while the file is still open. A failure does not stop the
    // close, but its result is the one returned.
    const int written = m_writing && m_started ? WriteLine() : STREAMS_OK;
    const int closed = StreamsFile::Close();
    m_isOpen = false;
    Reset();
    return written != STREAMS_OK ? written : closed;
}

int StreamsFileScc::OpenRead() {
    Reset();
    const int64_t size = GetFileSize();
    if (size > kMaxTextBytes) {
        Log("SCC: %lld bytes are too many for a caption file\n", static_cast<long long>(size));
        return STREAMS_NO_ROOM;
    }
    std::string text;
    try {
        text.assign(size_t(size), '\0');
    } catch (const std::bad_alloc&) {
        return STREAMS_NO_ROOM;
    }
    if (!ReadBuffer(text.data(), size, kSwapNone)) return STREAMS_FILE_ERROR;
    std::string why;
    // Timecodes become frame numbers here, once, so the rate has to be in the description before
    // the open.
    const QOVTimeBase rate = m_media.GetTypeTimeBase(StreamsDataMedia::FrameRate);
    const int rc = SccParse(text.data(), text.size(), rate, &m_lines, &why);
    if (rc != STREAMS_OK) {
        Log("SCC: %s\n", why.c_str());
        m_lines.clear();
        return rc;
    }
    // End is the frame behind a line's last word. After a line that ends at 110, one starting at
    // 110 keeps the order and one starting at 109 breaks it.
    for (size_t i = 1; i < m_lines.size(); ++i) {
        if (m_lines[i].first < m_lines[i - 1].End()) m_ordered = false;
    }
    m_reading = true;
    return STREAMS_OK;
}

int StreamsFileScc::OpenWrite() {
    Reset();
    const std::string header = std::string(kSccHeader) + "\n\n";
    if (!WriteBuffer(header.data(), int64_t(header.size()), kSwapNone, false)) return STREAMS_FILE_ERROR;
    m_writing = true;
    return STREAMS_OK;
}

int StreamsFileScc::Read(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataAncillary")) return StreamsFile::Read(record);
    const int64_t frame = record->GetType64(StreamsDataAncillary::Frame);
    uint32_t captions = StreamsDataAncillary::kNoCaption;
    if (m_ordered) {
        // The first line that starts after the frame; the one before it may
        // hold the frame.
        auto after = std::upper_bound(m_lines.begin(), m_lines.end(), frame,
                                      [](int64_t f, const SccLine& line) { return f < line.first; });
        // With lines starting at 100 and 200, frame 103 finds the line at 200; the one before it
        // holds the frame if it has more than three words, and gives word 3.
        if (after != m_lines.begin() && frame < std::prev(after)->End()) {
            const SccLine& line = *std::prev(after);
            captions = SccCaptionsOfWord(line.words[size_t(frame - line.first)]);
        }
    } else {
        // In file order: a line that starts after the frame ends the search.
        for (const SccLine& line : m_lines) {
            // Where lines overlap, the first in the file that holds the frame wins.
            if (line.first > frame) break;
            if (frame >= line.End()) continue;
            captions = SccCaptionsOfWord(line.words[size_t(frame - line.first)]);
            break;
        }
    }
    record->SetType64(StreamsDataAncillary::Captions, captions);
    return STREAMS_OK;
}

int StreamsFileScc::Write(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataAncillary")) return StreamsFile::Write(record);
    if (!m_writing) return STREAMS_NOT_SUPPORTED;
    const int64_t frame =
        record->GetType64(StreamsDataAncillary::TimecodeOffset) + record->GetType64(StreamsDataAncillary::Frame);
    if (frame < 0 || frame > int64_t(UINT32_MAX)) return STREAMS_OUT_OF_RANGE;
    const uint32_t captions = uint32_t(record->GetType64(StreamsDataAncillary::Captions));
    const bool filler = captions == StreamsDataAncillary::kNoCaption;

    // A frame that does not follow the last word's ends the line.
    if (m_started && frame != m_lineFrame + int64_t(m_words.size())) {
        // The word is not lost: it starts a new line below. A line from 100 with 5 words expects
        // frame 105, so 107 or a repeated 104 ends it.
        const int rc = WriteLine();
        if (rc != STREAMS_OK) return rc;
    }
    if (filler) {
        // Frames without captions are stored only inside a line, where they keep the later words
        // at their frames.
        if (!m_started) return STREAMS_OK;
        m_words.push_back(kSccFiller);
        // The eighth filler in a row ends the line, and WriteLine takes all eight off again.
        if (++m_trailingFillers > kMostTrailingFillers) return WriteLine();
        return STREAMS_OK;
    }
    if (!m_started) {
        m_started = true;
        m_lineFrame = frame;
    }
    m_words.push_back(SccWordOfCaptions(captions));
    m_trailingFillers = 0;
    // Fillers also add to the line without this test, so the size may already be past the limit
    // here.
    if (m_words.size() >= kMostWordsPerLine) return WriteLine();
    return STREAMS_OK;
}

int StreamsFileScc::WriteLine() {
    // The collection is reset before the write, so a line that fails is dropped and not written
    // again by the next call.
    std::vector<uint16_t> words = std::move(m_words);
    words.resize(words.size() - size_t(std::min<int64_t>(m_trailingFillers, int64_t(words.size()))));
    const int64_t frame = m_lineFrame;
    m_words.clear();
    m_started = false;
    m_trailingFillers = 0;
    if (words.empty()) return STREAMS_OK;
    const std::string line = SccFormatLine(frame, words, m_media.GetTypeTimeBase(StreamsDataMedia::FrameRate));
    if (!WriteBuffer(line.data(), int64_t(line.size()), kSwapNone, false)) return STREAMS_FILE_ERROR;
    return STREAMS_OK;
}
