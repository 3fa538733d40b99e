/*
 * Reads a batch list through a table of field positions built from its first line. Parse looks up
 * each known column in that header, gives up with a log entry if it finds none, and then makes one
 * event of each later line that reaches at least one known column. Cells go to SetTimecode,
 * SetText or TrackMask according to their column's entry in kColumns.
 */
#include "formats/edl/streamsedlfcp.h"

#include "formats/edl/edltext.h"

#include <iterator>
#include <vector>

namespace {

struct Column {
    const char* header;
    int property;
    bool timecode;
};

// Marks the column that is turned into a mask and not stored under its own property. Parse tests
// for it before the timecode and text cases.
constexpr int kTracksColumn = -1;

const Column kColumns[] = {
    {"Name", StreamsDataEdl::Name, false},
    {"In", StreamsDataEdl::In, true},
    {"Out", StreamsDataEdl::Out, true},
    {"Duration", StreamsDataEdl::Duration, true},
    {"Media Start", StreamsDataEdl::MediaStart, true},
    {"Media End", StreamsDataEdl::MediaEnd, true},
    {"Tape", StreamsDataEdl::Tape, false},
    {"Scene", StreamsDataEdl::Scene, false},
    {"Log Note", StreamsDataEdl::LogNote, false},
    {"Tracks", kTracksColumn, false},
};

// Video and audio channels 1 to 8, for a list that names no tracks.
constexpr int64_t kDefaultTracks = 511;
constexpr int kMostAudioTracks = 16;
// Numbers up to 32 are recognised, but the audio bits stop at 16: "20A" sets bits 1 to 16.
constexpr int kLargestTrackNumber = 32;

}  // namespace

StreamsEdlFcp::StreamsEdlFcp() {
    SetName("StreamsEdlFcp");
    AppendFileType("fcp", "FCP Batch Capture", 0);
}

// "1V 2A" gives bit 0 for the video and bits 1 and 2 for the audio: 1 + 2 + 4 = 7. A field with
// neither gives 0.
int64_t StreamsEdlFcp::TrackMask(const std::string& field) {
    const std::string upper = EdlUpper(field);
    int64_t mask = 0;
    for (int n = kLargestTrackNumber; n >= 1; --n) {
        if (upper.find(std::to_string(n) + "V") != std::string::npos) {
            mask |= 1;
            break;
        }
    }
    // Runs from the largest number down because "12A" also contains "2A": counting up would stop
    // at 2 and lose ten tracks.
    for (int n = kLargestTrackNumber; n >= 1; --n) {
        if (upper.find(std::to_string(n) + "A") == std::string::npos) continue;
        const int tracks = n < kMostAudioTracks ? n : kMostAudioTracks;
        for (int k = 1; k <= tracks; ++k) mask |= int64_t(1) << k;
        break;
    }
    return mask;
}

int StreamsEdlFcp::Parse(const char* text, size_t length) {
    const std::vector<EdlLine> lines = EdlSplitLines(text, length);
    if (lines.empty()) return STREAMS_OK;

    // The field index of each column, -1 while the header lacks it; a name
    // that repeats means its last field.
    int index[std::size(kColumns)];
    bool anyColumn = false;
    bool hasTracks = false;
    const std::vector<std::string> header = EdlSplitFields(lines.front().text, "\t");
    for (size_t c = 0; c < std::size(kColumns); ++c) {
        index[c] = -1;
        for (size_t f = 0; f < header.size(); ++f) {
            if (EdlEqualsNoCase(EdlTrim(header[f]), kColumns[c].header)) index[c] = int(f);
        }
        anyColumn = anyColumn || index[c] >= 0;
        if (index[c] >= 0 && kColumns[c].property == kTracksColumn) hasTracks = true;
    }
    if (!anyColumn) {
        LogLine(lines.front().number, "no column of a batch list is named; nothing is read");
        return STREAMS_OK;
    }

    for (size_t l = 1; l < lines.size(); ++l) {
        const EdlLine& line = lines[l];
        const std::vector<std::string> fields = EdlSplitFields(line.text, "\t");
        bool present = false;
        // A field index is used only if the row is long enough to hold it; a row that reaches no
        // known column makes no event.
        for (size_t c = 0; c < std::size(kColumns); ++c) present = present || (index[c] >= 0 && size_t(index[c]) < fields.size());
        if (!present) continue;
        const int n = NewEvent(line.number);
        if (n < 0) break;
        // The default is for lists without a Tracks column. Where the header has one, a row too
        // short to reach it keeps 0.
        int64_t tracks = hasTracks ? 0 : kDefaultTracks;
        for (size_t c = 0; c < std::size(kColumns); ++c) {
            if (index[c] < 0 || size_t(index[c]) >= fields.size()) continue;
            const std::string value = EdlTrim(fields[size_t(index[c])]);
            if (kColumns[c].property == kTracksColumn) {
                tracks = TrackMask(value);
            } else if (kColumns[c].timecode) {
                SetTimecode(n, kColumns[c].property, value, line.number, kColumns[c].header);
            } else if (!value.empty()) {
                SetText(n, kColumns[c].property, value);
            }
        }
        // Stored after the loop, so the event gets its mask whether or not a Tracks cell was met.
        m_list.SetType64N(StreamsDataEdl::Tracks, tracks, n);
    }
    return STREAMS_OK;
}
