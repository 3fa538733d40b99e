/*
 * Cuts each line at fixed positions and lets its first three characters decide what the pieces
 * mean. Most heading records are read through the kHeadings table, while "012" is read by hand. A
 * "100" record opens an event, and m_latest and m_latestCounting carry that event and its label
 * rate to the "110" and "300" records that follow. Other record types are passed over.
 */
#include "formats/edl/streamsedlflex.h"

#include "formats/edl/edltext.h"

#include <vector>

namespace {

// A field at a 0-based column: empty when the line ends before it, cut
// where the line ends.
std::string Field(const std::string& line, size_t start, size_t length) {
    // std::string::substr throws when the start lies past the end, so short lines are caught
    // first; a length that runs over is simply cut.
    if (start >= line.size()) return std::string();
    return line.substr(start, length);
}

std::string Trimmed(const std::string& line, size_t start, size_t length) {
    return EdlTrim(Field(line, start, length));
}

struct Span {
    size_t start;
    size_t length;
};

struct HeadingPair {
    Span key;
    Span value;
};

struct HeadingRecord {
    const char* type;
    std::vector<HeadingPair> pairs;
};

// Spans are 0-based start and length: the first pair of "000" has its key in columns 4 to 15 and
// its value in 17 to 25. "012" is not here because its value columns depend on the key found.
const HeadingRecord kHeadings[] = {
    {"000", {{{4, 12}, {17, 9}}, {{28, 3}, {32, 3}}, {{36, 5}, {42, 10}}, {{53, 7}, {61, 8}}, {{70, 4}, {75, 4}}}},
    {"010", {{{4, 5}, {10, 70}}}},
    {"011", {{{4, 6}, {11, 29}}, {{41, 8}, {50, 29}}}},
    {"013", {{{4, 5}, {10, 70}}}},
};

struct RateName {
    const char* name;  // as the column holds it, padding included
    int code;
};

// Parse compares the untrimmed four-character field, which is why "PAL " needs its blank.
const RateName kRates[] = {{"NTSC", 10}, {"PAL ", 9}, {"HD24", 8}};

}  // namespace

StreamsEdlFlex::StreamsEdlFlex() {
    SetName("StreamsEdlFlex");
    AppendFileType("flx", "Film Log EDL Exchange", 0);
}

int StreamsEdlFlex::Parse(const char* text, size_t length) {
    // The members outlive a call, so they are reset to keep an earlier list's last event from
    // being filled by this one.
    m_latest = -1;
    m_latestCounting = EdlCounting();
    for (const EdlLine& line : EdlSplitLines(text, length)) {
        const std::string& s = line.text;
        const std::string type = Field(s, 0, 3);
        bool heading = false;
        for (const HeadingRecord& record : kHeadings) {
            if (type != record.type) continue;
            for (const HeadingPair& pair : record.pairs) {
                AddHeaderPair(Trimmed(s, pair.key.start, pair.key.length),
                              Trimmed(s, pair.value.start, pair.value.length));
            }
            heading = true;
        }
        if (heading) continue;

        if (type == "012") {
            const std::string shoot = Trimmed(s, 4, 10);
            // The ten letters of "Shoot Date" fill columns 4 to 13, so its value starts at 15;
            // with another key the value is taken from 13. The transfer pair below shifts in the
            // same way, between 39 and 37.
            AddHeaderPair(shoot, shoot == "Shoot Date" ? Trimmed(s, 15, 8) : Trimmed(s, 13, 10));
            const std::string transfer = Trimmed(s, 25, 13);
            AddHeaderPair(transfer, transfer == "Transfer Date" ? Trimmed(s, 39, 8) : Trimmed(s, 37, 10));
            AddHeaderPair(Trimmed(s, 49, 3), Trimmed(s, 53, 3));
            AddHeaderPair(Trimmed(s, 58, 4), Trimmed(s, 63, 3));
            AddHeaderPair(Trimmed(s, 68, 3), Trimmed(s, 72, 8));
        } else if (type == "100") {
            const int n = NewEvent(line.number);
            // Set before the failure test on purpose: with a negative index the following "110"
            // and "300" records are skipped and do not overwrite the previous event.
            m_latest = n;
            // Starts afresh so that an event without a known rate does not inherit the one before
            // it.
            m_latestCounting = EdlCounting();
            if (n < 0) continue;
            int64_t mask = 0;
            const std::string tracks = Field(s, 17, 11);
            if (tracks.find('V') != std::string::npos) mask |= 1;
            for (char c : tracks) {
                // Each digit is a channel of its own: a field with V, 1 and 2 gives 1 + 2 + 4 = 7,
                // whatever stands between them.
                if (c >= '1' && c <= '8') mask |= int64_t(1) << (c - '0');
            }
            m_list.SetType64N(StreamsDataEdl::Tracks, mask, n);
            const std::string rate = Field(s, 38, 4);
            for (const RateName& known : kRates) {
                // A name outside the table stores no rate code and leaves the counting at its
                // default.
                if (rate != known.name) continue;
                m_list.SetType64N(StreamsDataEdl::RateCode, known.code, n);
                m_latestCounting.labelsPerSecond = EdlLabelsPerSecond(known.code);
            }
        } else if (type == "110" || type == "300") {
            if (m_latest < 0) {
                // Before any edit record, or past a full list.
                if (EventCount() == 0) LogLine(line.number, "a " + type + " record before any 100 record is left out");
                continue;
            }
            if (type == "110") {
                SetText(m_latest, StreamsDataEdl::Scene, Trimmed(s, 10, 8));
                SetText(m_latest, StreamsDataEdl::Take, Trimmed(s, 24, 8));
                SetText(m_latest, StreamsDataEdl::Tape, Trimmed(s, 42, 8));
            } else {
                SetTimecode(m_latest, StreamsDataEdl::MediaStart, Trimmed(s, 32, 11), line.number, "start",
                            m_latestCounting);
                SetTimecode(m_latest, StreamsDataEdl::Duration, Trimmed(s, 50, 11), line.number, "duration",
                            m_latestCounting);
            }
        }
    }
    return STREAMS_OK;
}
