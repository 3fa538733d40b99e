/*
 * Turns the tab-separated text of a log into events in m_list. Parse goes through the lines once
 * with the current section as its state: section words switch it, heading lines give header pairs
 * and a fallback rate, Column lines give the names, and each data line becomes one event. A data
 * line is read in two passes, since its labels can only be judged once its rate is known. The
 * check of End against Duration comes last because it reads back what those passes stored.
 */
#include "formats/edl/streamsedlale.h"

#include "formats/edl/edltext.h"

#include <cstdlib>
#include <vector>

namespace {

// None holds until the first section word, so that text ahead of it is logged and not taken for a
// row.
enum class Section { None, Heading, Column, Data };

// Heading keys outside this list add no header pair. A match is stored in the spelling given here,
// so "fps" is kept as "FPS".
const char* const kKeptHeadings[] = {"VIDEO_FORMAT", "FILM_FORMAT", "AUDIO_FORMAT", "TAPE", "FPS"};

// How Parse stores a cell: Text skips empty cells, Timecode hands even an empty cell to
// SetTimecode, Tracks becomes a bit mask, and Rate is settled in the pass before the others.
enum class Effect { Text, Timecode, Tracks, Rate };

struct Column {
    const char* name;
    Effect effect;
    int property;
};

const Column kColumns[] = {
    {"Tracks", Effect::Tracks, StreamsDataEdl::Tracks},
    {"Start", Effect::Timecode, StreamsDataEdl::MediaStart},
    {"End", Effect::Timecode, StreamsDataEdl::MediaEnd},
    {"Duration", Effect::Timecode, StreamsDataEdl::Duration},
    {"FPS", Effect::Rate, StreamsDataEdl::RateCode},
    // The log's own clip name: without it the name would fall back to scene
    // and take, or to the event's position, and the logged name be lost.
    {"Name", Effect::Text, StreamsDataEdl::ClipName},
    {"Scene", Effect::Text, StreamsDataEdl::Scene},
    {"Take", Effect::Text, StreamsDataEdl::Take},
    {"Tape", Effect::Text, StreamsDataEdl::Tape},
    {"DESCRIPT", Effect::Text, StreamsDataEdl::Name},
    {"COMMENTS", Effect::Text, StreamsDataEdl::LogNote},
};

// Gives a pointer into the static table, or null for a name the table lacks; Parse skips such a
// column and still reads the rest of the row.
const Column* ColumnNamed(const std::string& name) {
    for (const Column& column : kColumns) {
        if (EdlEqualsNoCase(name, column.name)) return &column;
    }
    return nullptr;
}

struct AudioRate {
    const char* text;
    uint32_t rate;
};

// The match is exact. "22kHz" and "44kHz" need their entries: read as plain numbers they would
// give 22000 and 44000.
const AudioRate kAudioRates[] = {{"22kHz", 22050}, {"24kHz", 24000}, {"44kHz", 44100}, {"48kHz", 48000}};

}  // namespace

StreamsEdlAle::StreamsEdlAle() {
    SetName("StreamsEdlAle");
    AppendFileType("ale", "Avid Log Exchange", 0);
}

void StreamsEdlAle::ParseAudioRate(const std::string& text, QOVAudioBase& audio) {
    if (text.empty()) return;
    for (const AudioRate& known : kAudioRates) {
        if (text == known.text) {
            audio.SetSampleRate(known.rate);
            return;
        }
    }
    const double khz = std::strtod(text.c_str(), nullptr);
    // A negative number or NaN fails the first test and leaves the audio as it was. The upper
    // bound is 2^32, beyond which the cast to uint32_t would be undefined. "32" gives 32000.
    if (khz >= 0 && khz * 1000 < 4294967296.0) audio.SetSampleRate(uint32_t(khz * 1000));
}

void StreamsEdlAle::ParseFrameRate(const std::string& text, QOVTimeBase& rate) {
    if (text.empty()) return;
    if (text == "24") return rate.SetFrameRate(24, 1);
    if (text == "25") return rate.SetFrameRate(25, 1);
    // The exact ratio is named here because the general path below can only give a fraction over
    // 1000.
    if (text == "29.97") return rate.SetFrameRate(30000, 1001);
    // "12.5" becomes 12500 over 1000. The test below is made on the thousandths, so 0.0005, which
    // would truncate to 0, changes nothing.
    const double fps = std::strtod(text.c_str(), nullptr);
    // A rate without a positive number would leave a time base that
    // divides by zero.
    if (fps * 1000 >= 1 && fps < 1e9) rate.SetFrameRate(int64_t(fps * 1000), 1000);
}

// Looks for the names anywhere in the value, so separators do not matter: "V", "A1" and "A2"
// together give 1 + 2 + 4 = 7. An empty value gives 0.
int64_t StreamsEdlAle::TrackMask(const std::string& value) {
    const std::string upper = EdlUpper(value);
    int64_t mask = upper.find('V') != std::string::npos ? 1 : 0;
    for (int channel = 1; channel <= 8; ++channel) {
        if (upper.find("A" + std::to_string(channel)) != std::string::npos) mask |= int64_t(1) << channel;
    }
    return mask;
}

// Works on the event's stored texts and not on the row's cells, so it must run after all columns
// of the row are stored.
void StreamsEdlAle::CheckEndAgainstDuration(int n, int line, const EdlCounting& counting) {
    const std::string start = EventText(StreamsDataEdl::MediaStart, n);
    const std::string end = EventText(StreamsDataEdl::MediaEnd, n);
    const std::string duration = EventText(StreamsDataEdl::Duration, n);
    if (start.empty() || end.empty() || duration.empty()) return;
    // Without a rate named, the row is judged at each common rate its
    // labels fit: it disagrees only where it fits none.
    static const int kCommonRates[] = {24, 25, 30, 50, 60};
    const EdlLabel labels[] = {EdlLabelOf(start), EdlLabelOf(end), EdlLabelOf(duration)};
    // A drop-frame mark on Start or End counts both of them as drop frame; Duration goes by its
    // own mark alone.
    const bool dropFrame = counting.dropFrame || EdlIsDropFrameText(start) || EdlIsDropFrameText(end);
    for (const int rate : kCommonRates) {
        // A known rate replaces the loop's rate, and the break at the loop's end then makes its
        // single try the verdict.
        const int labelsPerSecond = counting.labelsPerSecond > 0 ? counting.labelsPerSecond : rate;
        bool fits = true;
        // A frame number must lie below the rate: a label with frame 24 rules out 24 but not 25.
        for (const EdlLabel& label : labels) fits = fits && label.frames < labelsPerSecond;
        // Start 00:00:00:20, End 00:00:01:05 and Duration 00:00:00:10 show why several rates are
        // tried: at 24 the difference is 29 - 20 = 9, at 25 it is 30 - 20 = 10, so the row is
        // accepted.
        if (fits && EdlLabelFrames(labels[1], labelsPerSecond, dropFrame) -
                            EdlLabelFrames(labels[0], labelsPerSecond, dropFrame) ==
                        EdlLabelFrames(labels[2], labelsPerSecond, EdlIsDropFrameText(duration))) {
            return;
        }
        if (counting.labelsPerSecond > 0) break;
    }
    Refuse(n, line, "End " + end + " and Duration " + duration + " disagree for Start " + start);
}

int StreamsEdlAle::Parse(const char* text, size_t length) {
    Section section = Section::None;
    // Kept across sections: a later Data section without its own Column line goes on using the
    // last names read.
    std::vector<std::string> columns;
    // The rate code the heading names: the rate of every row without an
    // FPS of its own.
    int headingRate = 0;
    for (const EdlLine& line : EdlSplitLines(text, length)) {
        std::vector<std::string> fields = EdlSplitFields(line.text, "\t");
        // Fields are trimmed but empty ones stay in place, because a cell is matched to its column
        // by index alone.
        for (std::string& field : fields) field = EdlTrim(field);
        const std::string& first = fields[0];
        // Section words are tested ahead of the switch, so they change the section wherever they
        // appear in the first field.
        if (EdlEqualsNoCase(first, "Heading")) {
            section = Section::Heading;
            continue;
        }
        if (EdlEqualsNoCase(first, "Column")) {
            section = Section::Column;
            continue;
        }
        if (EdlEqualsNoCase(first, "Data")) {
            section = Section::Data;
            continue;
        }
        switch (section) {
        case Section::None:
            LogLine(line.number, "text before the first section is left out");
            break;
        case Section::Heading: {
            const std::string value = fields.size() < 2 ? std::string() : fields[1];
            if (EdlEqualsNoCase(first, "FPS")) {
                // A later FPS line replaces the rate for the rows after it; rows already read keep
                // theirs.
                headingRate = FrameRateCode(value);
                // Logged at the heading line, once, not at each row it
                // leaves without a rate.
                if (headingRate == 0) {
                    LogLine(line.number,
                            "FPS \"" + value + "\" names no frame rate: rows without their own FPS have none");
                }
            }
            if (value.empty()) break;
            for (const char* key : kKeptHeadings) {
                if (EdlEqualsNoCase(first, key)) AddHeaderPair(key, value);
            }
            break;
        }
        case Section::Column:
            // Each line in this section replaces the names, so the last one before the data
            // counts.
            columns = fields;
            break;
        case Section::Data: {
            if (columns.empty()) {
                // Without names the fields could belong to any column.
                LogLine(line.number, "a data line before any Column line is left out");
                break;
            }
            const int n = NewEvent(line.number);
            // A negative index means there is no event to fill. Reading ends here and the events
            // made so far stay.
            if (n < 0) return STREAMS_OK;
            // The event exists even when the line fills nothing.
            m_list.ReserveEvent(StreamsDataEdl::ClipName, n);
            // The row's own rate, else the heading's, is the row's rate and
            // judges its labels.
            int rate = headingRate;
            // The FPS column may stand to the right of the timecodes, hence a pass of its own.
            // Both bounds are needed: a row may be shorter or longer than the Column line.
            for (size_t c = 0; c < columns.size() && c < fields.size(); ++c) {
                const Column* column = ColumnNamed(columns[c]);
                if (!column || column->effect != Effect::Rate) continue;
                const int code = FrameRateCode(fields[c]);
                // A cell that names no rate leaves the heading's rate in force.
                if (code > 0) rate = code;
            }
            // Written even when the rate is 0, so a row without a rate carries that code
            // explicitly.
            m_list.SetType64N(StreamsDataEdl::RateCode, rate, n);
            EdlCounting counting;
            counting.labelsPerSecond = EdlLabelsPerSecond(rate);
            for (size_t c = 0; c < columns.size() && c < fields.size(); ++c) {
                const Column* column = ColumnNamed(columns[c]);
                if (!column) continue;
                const std::string& value = fields[c];
                switch (column->effect) {
                case Effect::Text:
                    if (!value.empty()) SetText(n, column->property, value);
                    break;
                case Effect::Timecode:
                    SetTimecode(n, column->property, value, line.number, column->name, counting);
                    break;
                // An empty cell stores a mask of 0.
                case Effect::Tracks: m_list.SetType64N(column->property, TrackMask(value), n); break;
                case Effect::Rate: break;  // taken above
                }
            }
            CheckEndAgainstDuration(n, line.number, counting);
            break;
        }
        }
    }
    return STREAMS_OK;
}
