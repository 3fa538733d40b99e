#include "formats/edl/streamsedlgvg.h"

#include "formats/edl/edltext.h"

#include <cctype>
#include <iterator>
#include <vector>

namespace {

constexpr int64_t kVideo = 1;
constexpr int64_t Audio(int channel) { return int64_t(1) << channel; }

struct ChannelCode {
    const char* code;
    int64_t mask;
};

const ChannelCode kCmxChannels[] = {
    {"V", kVideo},
    {"A", Audio(1)},
    {"A2", Audio(2)},
    {"AA", Audio(1) | Audio(2)},
    {"B", kVideo | Audio(1)},
    {"A/V", kVideo | Audio(1)},
    {"A2/V", kVideo | Audio(2)},
    {"AA/V", kVideo | Audio(1) | Audio(2)},
    {"NONE", 0},
};

bool IsAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The non-empty fields of a line split at spaces and tabs.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    for (std::string& field : EdlSplitFields(text, " \t")) {
        if (!field.empty()) words.push_back(std::move(field));
    }
    return words;
}

// Upper case without blanks, so that keywords match however the list's
// writer spaced and cased them ("FCM:NON-DROP  FRAME").
std::string Folded(const std::string& text) {
    std::string folded;
    for (const std::string& word : Words(EdlUpper(text))) folded += word;
    return folded;
}

constexpr int kTimecodeSlots[] = {StreamsDataEdl::MediaStart, StreamsDataEdl::MediaEnd, StreamsDataEdl::In,
                                  StreamsDataEdl::Out};
const char* const kTimecodeNames[] = {"source in", "source out", "record in", "record out"};

}  // namespace

StreamsEdlGvg::StreamsEdlGvg() {
    SetName("StreamsEdlGvg");
    AppendFileType("edl", "GVG EDL", kDialectGvg);
    AppendFileType("edl", "CMX3600 EDL", kDialectCmx3600);
}

int64_t StreamsEdlGvg::ChannelMask(const std::string& field, int dialect) {
    const std::string upper = EdlUpper(field);
    for (const ChannelCode& code : kCmxChannels) {
        if (upper == code.code) return code.mask;
    }
    int64_t mask = upper.find('V') != std::string::npos ? kVideo : 0;
    if (dialect == kDialectCmx3600) {
        std::string run = "A";
        for (int channel = 1; channel <= 8; ++channel, run += 'A') {
            if (upper.find(run) != std::string::npos) mask |= Audio(channel);
        }
    } else if (const size_t firstA = upper.find('A'); firstA != std::string::npos) {
        for (size_t i = firstA; i < upper.size(); ++i) {
            if (upper[i] >= '1' && upper[i] <= '8') mask |= Audio(upper[i] - '0');
        }
    }
    return mask != 0 ? mask : kUnreadableChannels;
}

int StreamsEdlGvg::Parse(const char* text, size_t length) {
    int dialect = kDialectGvg;
    m_latest = -1;
    m_latestIsTransition = false;
    m_dropFrame = false;
    for (const EdlLine& line : EdlSplitLines(text, length)) {
        const std::string trimmed = EdlTrim(line.text);
        const std::vector<std::string> words = Words(trimmed);
        const char first = trimmed[0];
        if (first == '#') continue;
        if (IsDigit(first)) {
            ParseEvent(line, words, dialect);
        } else if (first == '*') {
            ParseNote(line, trimmed);
        } else if (EdlEqualsNoCase(words[0], "AUD")) {
            if (m_latest < 0) continue;
            int64_t mask = 0;
            m_list.QueryType64N(StreamsDataEdl::Tracks, mask, m_latest);
            for (size_t w = 1; w < words.size(); ++w) {
                if (words[w] == "3") mask |= Audio(3);
                if (words[w] == "4") mask |= Audio(4);
            }
            m_list.SetType64N(StreamsDataEdl::Tracks, mask, m_latest);
        } else {
            ParseHeader(trimmed, &dialect);
        }
    }
    return STREAMS_OK;
}

void StreamsEdlGvg::ParseNote(const EdlLine& line, const std::string& text) {
    // A transition's source times are those of its incoming clip (TO); the
    // outgoing clip (FROM) belongs to the cut before it.
    static const char kFrom[] = "FROM CLIP NAME:";
    static const char kTo[] = "TO CLIP NAME:";
    size_t marker = EdlFindNoCase(text, kFrom);
    size_t length = std::size(kFrom) - 1;
    bool incoming = false;
    if (marker == std::string::npos) {
        marker = EdlFindNoCase(text, kTo);
        length = std::size(kTo) - 1;
        incoming = true;
    }
    if (marker == std::string::npos) return;
    if (m_latest < 0) {
        if (EventCount() == 0) LogLine(line.number, "a clip name before the first event is left out");
        return;
    }
    if (incoming != m_latestIsTransition) return;
    const std::string name = EdlTrim(text.substr(marker + length));
    if (!name.empty()) SetText(m_latest, StreamsDataEdl::ClipName, name);
}

void StreamsEdlGvg::ParseEvent(const EdlLine& line, const std::vector<std::string>& words, int dialect) {
    const int n = NewEvent(line.number);
    // Past a full list, notes and audio lines belong to no event.
    m_latest = n;
    m_latestIsTransition = false;
    if (n < 0) return;
    SetText(n, StreamsDataEdl::Value3, words[0]);

    // Event number, reel, channels and transition are the first four fields
    // that begin with a letter or digit; a missing transition is a cut.
    int named = 0;
    std::string channels;
    for (const std::string& word : words) {
        if (!IsAlnum(word[0])) continue;
        if (word.find_first_of(":;") != std::string::npos) break;
        ++named;
        if (named == 2) SetText(n, StreamsDataEdl::Tape, word);
        if (named == 3) channels = word;
        if (named == 4) {
            m_latestIsTransition = !EdlEqualsNoCase(word, "C");
            break;
        }
    }
    const int64_t mask = channels.empty() ? kUnreadableChannels : ChannelMask(channels, dialect);
    m_list.SetType64N(StreamsDataEdl::Tracks, mask == kUnreadableChannels ? 0 : mask, n);
    if (mask == kUnreadableChannels) {
        Refuse(n, line.number,
               "event " + words[0] + (channels.empty() ? " names no channels" : " has channels \"" + channels +
                                                                                   "\", which name no track"));
    }

    // A ";" makes the event's labels drop frame even after a non-drop
    // frame-code line.
    EdlCounting counting;
    counting.dropFrame = m_dropFrame;
    for (const std::string& word : words) counting.dropFrame = counting.dropFrame || EdlIsDropFrameText(word);
    size_t slot = 0;
    for (const std::string& word : words) {
        if (word.find_first_of(":;") == std::string::npos) continue;
        if (slot < std::size(kTimecodeSlots)) {
            SetTimecode(n, kTimecodeSlots[slot], word, line.number, kTimecodeNames[slot], counting);
        }
        ++slot;
    }
    if (slot < std::size(kTimecodeSlots)) {
        LogLine(line.number, "event " + words[0] + " has " + std::to_string(slot) + " timecodes of 4");
    }
}

void StreamsEdlGvg::ParseHeader(const std::string& text, int* dialect) {
    const std::string folded = Folded(text);
    // Each frame-code line: its words, its dialect and whether it names
    // drop frame. "NDROP FRAME CODE" holds "DROP FRAME CODE", so it is
    // tested after it.
    static const struct {
        const char* words;
        int dialect;
        bool dropFrame;
    } kFrameCodes[] = {
        {"SMPTEFRAMECODE", kDialectGvg, false},         {"DROPFRAMECODE", kDialectGvg, true},
        {"NDROPFRAMECODE", kDialectGvg, false},         {"FCM:DROPFRAME", kDialectCmx3600, true},
        {"FCM:NON-DROPFRAME", kDialectCmx3600, false},
    };
    for (const auto& code : kFrameCodes) {
        if (folded.find(code.words) == std::string::npos) continue;
        *dialect = code.dialect;
        m_dropFrame = code.dropFrame;
    }
    // The record keeps its own value here; the call states the dialect for
    // a record that stores it.
    m_list.SetType64(StreamsDataEdl::Value1, *dialect);

    const size_t title = EdlFindNoCase(text, "TITLE:");
    if (title != std::string::npos) AddHeaderPair("Title", EdlTrim(text.substr(title)));
}
