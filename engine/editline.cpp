#include "engine/editline.h"

#include "streams/records/dataedit.h"
#include "streams/records/dataedl.h"
#include "system/timecode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>

int64_t EditDayFrames(const QOVTimeBase& timeBase, bool dropFrame) {
    QOVTimeCode day;
    day.SetHmsf(24, 0, 0, 0, timeBase, dropFrame);
    return day.GetCount() > 0 ? int64_t(day.GetCount()) : 1;
}

int64_t EditSecondFrames(const QOVTimeBase& timeBase) {
    QOVTimeCode second;
    second.SetHmsf(0, 0, 1, 0, timeBase, false);
    return int64_t(second.GetCount());
}

int64_t EditWrapDay(int64_t position, int64_t day) {
    const int64_t wrapped = position % day;
    return wrapped < 0 ? wrapped + day : wrapped;
}

int64_t EditFramesUntil(int64_t from, int64_t to, int64_t day) {
    const int64_t ahead = EditWrapDay(to - from, day);
    return ahead > day / 2 ? ahead - day : ahead;
}

namespace {

std::string EventText(StreamsDataEdl& list, int property, int line) {
    StreamsPath text;
    if (list.QueryTypePathN(property, text, line) != 0) return std::string();
    char buffer[64] = {};
    if (!text.Get(buffer, sizeof(buffer))) return std::string();
    return buffer;
}

bool HasDigit(const std::string& text) {
    for (char c : text)
        if (c >= '0' && c <= '9') return true;
    return false;
}

int64_t Count(const std::string& text, const QOVTimeBase& timeBase, bool dropFrame) {
    QOVTimeCode code;
    code.SetString(text.c_str(), timeBase, dropFrame);
    return int64_t(code.GetCount());
}

}  // namespace

bool EditLabelNamesFrame(const std::string& text, const QOVTimeBase& timeBase, bool dropFrame) {
    int written[4] = {};
    char separators[3] = {};
    if (std::sscanf(text.c_str(), "%2d%c%2d%c%2d%c%2d", &written[0], &separators[0], &written[1], &separators[1],
                    &written[2], &separators[2], &written[3]) != 7) {
        return true;
    }
    int read[4] = {};
    QOVTimeCode(uint32_t(Count(text, timeBase, dropFrame))).QueryHmsf(&read[0], &read[1], &read[2], &read[3], timeBase,
                                                                      dropFrame);
    return std::equal(std::begin(written), std::end(written), std::begin(read));
}

bool ReadEditLineTimes(StreamsDataEdl& list, int line, const QOVTimeBase& timeBase, EditLineTimes* times) {
    const std::string inText = EventText(list, StreamsDataEdl::MediaStart, line);
    if (!HasDigit(inText)) return false;
    const std::string outText = EventText(list, StreamsDataEdl::MediaEnd, line);
    const std::string durationText = EventText(list, StreamsDataEdl::Duration, line);
    EditLineTimes t;
    int64_t dropFrame = 0;
    list.QueryType64N(StreamsDataEdl::DropFrame, dropFrame, line);
    t.dropFrame = dropFrame != 0 || inText.find(';') != std::string::npos;
    // A duration is a count of frames, not a label: it is not judged.
    for (const std::string* text : {&inText, &outText}) {
        if (HasDigit(*text) && !EditLabelNamesFrame(*text, timeBase, t.dropFrame)) return false;
    }
    const int64_t day = EditDayFrames(timeBase, t.dropFrame);
    t.in = EditWrapDay(Count(inText, timeBase, t.dropFrame), day);
    t.out = HasDigit(outText) ? EditWrapDay(Count(outText, timeBase, t.dropFrame), day) : t.in;
    // An out behind the in is no line: made inclusive, the out of an event
    // that holds no frame lies one frame before its in, and read across
    // midnight it would be a whole day.
    if (EditFramesUntil(t.in, t.out, day) < 0) return false;
    t.duration = HasDigit(durationText) ? Count(durationText, timeBase, t.dropFrame) : 0;
    const int64_t frames = EditWrapDay(t.out - t.in, day) + 1;
    if (t.duration < frames) t.duration = frames;
    // The out point is the line's last frame: a duration of d frames ends
    // d - 1 frames after tape in.
    if (t.duration > frames) t.out = EditWrapDay(t.in + t.duration - 1, day);
    *times = t;
    return true;
}

int64_t EditCueTarget(const EditLineTimes& times, int64_t prerollSeconds, const QOVTimeBase& timeBase) {
    QOVTimeCode preroll;
    preroll.SetHmsf(0, 0, int(prerollSeconds), 0, timeBase, times.dropFrame);
    const int64_t target = times.in - int64_t(preroll.GetCount());
    // A tape's labels begin at midnight at the earliest: the deck waits on
    // the day's last frame and rolls across.
    return target >= 0 ? target : EditDayFrames(timeBase, times.dropFrame) - 1;
}

bool EditPrediction::Add(int64_t position, int64_t stamp) {
    // Only a position the deck has just reached dates its edge: a deck that
    // sat on it before it rolled was there long before the reading.
    const bool moved = m_last >= 0 && position != m_last;
    m_last = position;
    const int64_t before = EditFramesUntil(position, m_in, m_day);
    if (before >= m_window) return false;
    const bool reached = before <= 0;
    bool known = false;
    for (const Sample& s : m_samples) known = known || s.framesBefore == before;
    if ((moved && !known) || reached) m_samples.push_back(Sample{before, stamp});
    m_reached = m_reached || reached;
    return m_reached ? !m_samples.empty() : m_samples.size() >= size_t(kWanted);
}

int64_t EditPrediction::PredictStart(double offsetFrames, const QOVTimeBase& timeBase) const {
    if (m_samples.empty()) return 0;
    const double frameMicroseconds =
        double(timeBase.GetFrameDuration()) * 1000000.0 / double(timeBase.GetFrameTimeScale());
    // Summed as offsets from the first stamp: stamps are large, and the mean
    // must come out to the microsecond.
    const int64_t base = m_samples.front().stamp;
    double sum = 0;
    for (const Sample& s : m_samples) {
        double lead = offsetFrames + double(s.framesBefore);
        if (lead <= 0) lead = 0;
        sum += lead * frameMicroseconds + double(s.stamp - base);
    }
    return base + int64_t(std::llround(sum / double(m_samples.size())));
}

StreamsPath EditClipPath(StreamsDataEdl& list, int line, StreamsDataEdit& settings) {
    StreamsPath full;
    list.QueryTypePathN(StreamsDataEdl::ClipName, full, line);
    StreamsPath listFolder;
    list.QueryTypePathN(StreamsDataEdl::Text17, listFolder, line);
    full.PrependFolder(listFolder);
    StreamsPath folder, name, extension;
    full.Split(&folder, &name, &extension);

    std::wstring want = settings.GetTypePath(StreamsDataEdit::SecondName).GetWide();
    if (!want.empty() && want[0] == L'.') want.erase(0, 1);
    StreamsPath wanted;
    wanted.SetWide(want.c_str());
    if (!want.empty() && !full.HasExtension(wanted)) {
        // The settings' extension decides the file type; one the name had
        // stays part of the name.
        if (extension.IsSet()) {
            std::wstring joined = name.GetWide();
            joined += L'.';
            joined += extension.GetWide();
            name.SetWide(joined.c_str());
        }
        extension = wanted;
    }
    if (folder.IsEmpty()) folder = settings.GetTypePath(StreamsDataEdit::ClipName);
    if (name.IsEmpty()) {
        char number[32];
        std::snprintf(number, sizeof(number), "%d", line);
        name.Set(number);
    }
    if (folder.IsEmpty() && name.IsEmpty()) return StreamsPath();
    StreamsPath path = name;
    if (extension.IsSet()) {
        std::wstring text = path.GetWide();
        text += L'.';
        text += extension.GetWide();
        path.SetWide(text.c_str());
    }
    path.PrependFolder(folder);
    return path;
}
