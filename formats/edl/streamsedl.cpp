/*
 * Loads an edit list into memory, has a derived class parse it, then completes and hands out the
 * result. Open fills m_text when the stored file request asks for reading. Read clears the list
 * and its counters, calls Parse and, on success, runs CheckEvents and BuildClipList before copying
 * m_list to the caller. Parse gets an index from NewEvent and passes it to SetText and
 * SetTimecode, which ignore the -1 of a full list. A refused value goes through Refuse, which logs
 * the line and flags the event instead of stopping the parse.
 */
#include "formats/edl/streamsedl.h"

#include "formats/edl/edltext.h"
#include "streams/records/databuffer.h"
#include "streams/records/datacontrol.h"
#include "system/qovtime.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The text trimmed and cut at its first blank: the first word of a scene or
// take.
std::wstring FirstWord(const StreamsPath& text) {
    std::wstring word = text.GetWide();
    const size_t first = word.find_first_not_of(L" \t");
    if (first == std::wstring::npos) return std::wstring();
    word.erase(0, first);
    const size_t blank = word.find_first_of(L" \t");
    if (blank != std::wstring::npos) word.erase(blank);
    return word;
}

StreamsPath PathOf(const std::wstring& text) {
    StreamsPath path;
    path.SetWide(text.c_str());
    return path;
}

// Editors on Windows often start UTF-8 text with a byte-order mark.
constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";
constexpr size_t kUtf8MarkBytes = sizeof(kUtf8Mark) - 1;

const char* const kGeneratorReels[] = {"BL", "BLK", "BLACK", "BARS"};

// Labels and frames of a day in the order labels run, whatever the rate:
// enough to tell which of two labels comes first.
constexpr int kOrderLabels = 100;
// A frame field has two digits, so 100 labels a second keep the last label of one second below the
// first of the next. The day is then 8640000 labels long.
constexpr int64_t kOrderDay = int64_t(24) * 3600 * kOrderLabels;

}  // namespace

StreamsEdl::StreamsEdl() { SetName("StreamsEdl"); }

StreamsEdl::~StreamsEdl() = default;

int StreamsEdl::Query(StreamsData* record) {
    if (IsRecord(record, "StreamsDataEdlFeatures")) return m_features.Query(record);
    return StreamsLib::Query(record);
}

int StreamsEdl::Set(StreamsData* record) {
    // Open looks at this request to decide whether to load the text, so it has to be set
    // beforehand.
    if (IsRecord(record, "StreamsDataFile")) return m_file.Set(record);
    return StreamsLib::Set(record);
}

int StreamsEdl::Open() {
    int rc = StreamsLib::Open();
    if (rc != STREAMS_OK) return rc;
    if (m_open) return STREAMS_ALREADY;
    StreamsLib* io = GetConnection(Connection::Io);
    if (!io) return STREAMS_FILE_ERROR;
    if (m_file.GetType64(StreamsDataFile::Read) != 0) {
        StreamsDataControl size(StreamsDataControl::Command, kCommandQuerySize);
        if (io->Set(&size) != STREAMS_OK) return STREAMS_FILE_ERROR;
        const int64_t bytes = size.GetType64(StreamsDataControl::Argument);
        if (bytes == 0) Log("%s: the file is empty: there is no list to read\n", ClassName());
        if (bytes <= 0) return STREAMS_FILE_ERROR;
        if (bytes > kMaxTextBytes) {
            Log("StreamsEdl: %lld bytes are too many for a list\n", static_cast<long long>(bytes));
            return STREAMS_NO_ROOM;
        }
        try {
            m_text.assign(size_t(bytes), '\0');
        } catch (const std::bad_alloc&) {
            return STREAMS_NO_ROOM;
        }
        int64_t done = 0;
        // A read may deliver fewer bytes than asked for, so the next pass continues at done. A
        // pass that transfers nothing is an error; without that check the loop would not end.
        while (done < bytes) {
            StreamsDataBuffer buffer(&m_text[size_t(done)], bytes - done);
            rc = io->Read(&buffer);
            if (rc != STREAMS_OK) return rc;
            if (buffer.GetTransferred() <= 0) return STREAMS_FILE_ERROR;
            done += buffer.GetTransferred();
        }
        // Set only once the whole text is in, so that Read does not parse a partly filled m_text
        // after a failed load.
        m_loaded = true;
    }
    m_open = true;
    return STREAMS_OK;
}

int StreamsEdl::Close() {
    const bool hadIo = GetConnection(Connection::Io) != nullptr;
    m_open = false;
    m_loaded = false;
    m_text.clear();
    const int rc = StreamsLib::Close();
    if (!hadIo) return STREAMS_FILE_ERROR;
    return rc;
}

int StreamsEdl::Read(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataEdl")) return StreamsLib::Read(record);
    // Read can be repeated on the same text, so the state of the last parse goes first; leftover
    // entries in m_eventLines would pair events with the wrong lines.
    m_list.Reset();
    m_events = 0;
    m_eventLines.clear();
    m_fullLogged = false;
    int rc = STREAMS_NOT_SUPPORTED;
    if (m_loaded) {
        if (std::memchr(m_text.data(), '\0', m_text.size())) {
            Log("%s: the file holds NUL bytes: it is not a text list\n", ClassName());
            rc = STREAMS_BAD_DATA;
        } else {
            const size_t skip = m_text.compare(0, kUtf8MarkBytes, kUtf8Mark) == 0 ? kUtf8MarkBytes : 0;
            rc = Parse(m_text.data() + skip, m_text.size() - skip);
        }
    }
    if (rc == STREAMS_OK) {
        CheckEvents();
        BuildClipList(&m_list);
    }
    // The list is copied to the caller's record on failure too, and the parse error then takes
    // precedence over the copy's answer.
    const int copied = m_list.Query(record);
    return rc != STREAMS_OK ? rc : copied;
}

int StreamsEdl::Write(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataEdl")) return StreamsLib::Write(record);
    // The list is taken over before the answer is settled. WriteList, which a derived class can
    // override, is reached only when no text is loaded.
    m_list.Set(record);
    if (m_loaded) return STREAMS_NOT_SUPPORTED;
    return WriteList();
}

int StreamsEdl::WriteList() { return STREAMS_NOT_SUPPORTED; }

int StreamsEdl::AppendFileType(const char* extension, const char* description, int kind) {
    // Read once, so that the three values land in the same entry even if the first of them raises
    // the count.
    const int n = int(m_features.GetType64(StreamsDataEdlFeatures::EntryCount));
    int rc = m_features.SetTypePathN(StreamsDataEdlFeatures::Extension, StreamsPath(extension), n);
    if (rc == STREAMS_OK) rc = m_features.SetTypePathN(StreamsDataEdlFeatures::Description, StreamsPath(description), n);
    if (rc == STREAMS_OK) rc = m_features.SetType64N(StreamsDataEdlFeatures::FileType, kind, n);
    return rc;
}

int StreamsEdl::BuildClipList(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataEdl")) return STREAMS_NOT_SUPPORTED;
    auto* list = static_cast<StreamsDataEdl*>(record);
    const int count = int(list->GetType64(StreamsDataEdl::EventCount));
    const auto text = [list](int property, int n) {
        StreamsPath value;
        list->QueryTypePathN(property, value, n);
        return value;
    };
    for (int i = 0; i < count; ++i) {
        // Scene "12A pickup" with take "3" gives "12A_3". A scene or take of blanks counts as
        // missing; the name is then Value3 or, failing that, the index, which counts from 0.
        if (text(StreamsDataEdl::ClipName, i).IsEmpty()) {
            const std::wstring scene = FirstWord(text(StreamsDataEdl::Scene, i));
            const std::wstring take = FirstWord(text(StreamsDataEdl::Take, i));
            StreamsPath name;
            if (!scene.empty() && !take.empty()) {
                name = PathOf(scene + L"_" + take);
            } else if (!text(StreamsDataEdl::Value3, i).IsEmpty()) {
                name = text(StreamsDataEdl::Value3, i);
            } else {
                name = PathOf(std::to_wstring(i));
            }
            list->SetTypePathN(StreamsDataEdl::ClipName, name, i);
        }
        // The flag is never cleared here, so a mark made earlier by Refuse survives even when the
        // times look complete.
        if (text(StreamsDataEdl::MediaStart, i).IsEmpty() ||
            (text(StreamsDataEdl::MediaEnd, i).IsEmpty() && text(StreamsDataEdl::Duration, i).IsEmpty())) {
            list->SetType64N(StreamsDataEdl::Flag19, 1, i);
        }
    }
    return STREAMS_OK;
}

void StreamsEdl::AddHeaderPair(const std::string& key, const std::string& value) {
    if (EdlTrim(key).empty() || EdlTrim(value).empty()) return;
    const int n = int(m_list.GetType64(StreamsDataEdl::PairCount));
    if (m_list.SetTypePathN(StreamsDataEdl::PairFirst, EdlText(key), n) != STREAMS_OK) return;
    m_list.SetTypePathN(StreamsDataEdl::PairSecond, EdlText(value), n);
}

int StreamsEdl::FrameRateCode(const std::string& text) {
    const std::string trimmed = EdlTrim(text);
    if (trimmed.empty()) return 0;
    char* end = nullptr;
    const double fps = std::strtod(trimmed.c_str(), &end);
    // strtod stops at the first character that cannot belong to the number, so "25 fps" reads as
    // 25; an end still at the start means there was no number.
    if (end == trimmed.c_str()) return 0;
    // Neighbours such as 24 and 23.976 both lie within 0.1: the nearest wins.
    int code = 0;
    // Starting at 0.1 makes the tolerance and the search for the nearest rate one comparison.
    // "23.98" lies 0.02 from 24 and 0.004 from 24000/1001, so the latter wins. The equality test
    // admits a rate exactly 0.1 away while none has been found; later ties keep the earlier row.
    double best = 0.1;
    for (const QOVTimeBase::RateRow& row : QOVTimeBase::kRateTable) {
        const double distance = std::fabs(fps - double(row.scale) / double(row.duration));
        if (distance < best || (code == 0 && distance == best)) {
            code = row.code;
            best = distance;
        }
    }
    return code;
}

// The whole trimmed name has to match: "blk " is a generator, "BLK2" is not.
bool StreamsEdl::IsGeneratorReel(const std::string& reel) {
    const std::string trimmed = EdlTrim(reel);
    for (const char* generator : kGeneratorReels) {
        if (EdlEqualsNoCase(trimmed, generator)) return true;
    }
    return false;
}

void StreamsEdl::CheckEvents() {
    const int count = int(m_list.GetType64(StreamsDataEdl::EventCount));
    // Bounded by m_eventLines as well, since an event stored without NewEvent has no line to
    // report.
    for (int n = 0; n < count && size_t(n) < m_eventLines.size(); ++n) {
        if (IsGeneratorReel(EventText(StreamsDataEdl::Tape, n))) m_list.SetType64N(StreamsDataEdl::Generator, 1, n);

        const int line = m_eventLines[size_t(n)];
        const std::string number = EventText(StreamsDataEdl::Value3, n);
        const std::string event = number.empty() ? "the event" : "event " + number;
        const std::string start = EventText(StreamsDataEdl::MediaStart, n);
        const std::string end = EventText(StreamsDataEdl::MediaEnd, n);
        const std::string duration = EventText(StreamsDataEdl::Duration, n);
        // Stored times are labels (SetTimecode refused the rest).
        if (!start.empty() && !end.empty()) {
            const int64_t in = EdlLabelFrames(EdlLabelOf(start), kOrderLabels, false);
            const int64_t out = EdlLabelFrames(EdlLabelOf(end), kOrderLabels, false);
            // The remainder keeps the sign of out - in, hence the correction below. In 23:59:50:00
            // and out 00:00:10:00 give -8638000, then 2000, and pass. In 01:00:10:00 and out
            // 01:00:00:00 give 8639000, beyond the half day of 4320000, and are refused.
            int64_t ahead = (out - in) % kOrderDay;
            if (ahead < 0) ahead += kOrderDay;
            // An out further ahead than half a day lies behind the in; one
            // closer ahead crosses midnight.
            if (ahead == 0) {
                Refuse(n, line, event + " ends where it starts (" + start + "): it holds no frame");
            } else if (ahead >= kOrderDay / 2) {
                Refuse(n, line, event + " ends at " + end + ", before it starts at " + start);
            }
        } else if (!start.empty() && !duration.empty() &&
                   EdlLabelFrames(EdlLabelOf(duration), kOrderLabels, false) == 0) {
            Refuse(n, line, event + " has no duration: it holds no frame");
        }
    }
}

int StreamsEdl::NewEvent(int line) {
    if (m_events >= StreamsEntryList<cmdEntry>::kMaxCount) {
        if (!m_fullLogged) LogLine(line, "the list holds 1024 events; this and every later event is left out");
        m_fullLogged = true;
        return -1;
    }
    // The line goes in at the same position as the index returned, which is how CheckEvents finds
    // it again.
    m_eventLines.push_back(line);
    return m_events++;
}

void StreamsEdl::SetText(int n, int property, const std::string& bytes) {
    if (n < 0) return;
    m_list.SetTypePathN(property, EdlText(bytes), n);
}

void StreamsEdl::SetTimecode(int n, int property, const std::string& text, int line, const char* what,
                             const EdlCounting& counting) {
    if (n < 0 || text.empty()) return;
    const bool dropFrame = counting.dropFrame || EdlIsDropFrameText(text);
    // The shape is tested first because EdlLabelOf reads the digits unchecked. Nothing is trimmed
    // here, so "01:00:00:00 " with its blank is refused. "01:01:00;01" has the right shape but is
    // a label that drop-frame counting skips.
    const std::string why = EdlIsTimecode(text)
                                ? EdlLabelFault(EdlLabelOf(text), counting.labelsPerSecond, dropFrame)
                                : std::string("is not a timecode");
    if (!why.empty()) {
        Refuse(n, line, std::string(what) + " \"" + text + "\" " + why);
        return;
    }
    SetText(n, property, text);
    const bool source = property == StreamsDataEdl::MediaStart || property == StreamsDataEdl::MediaEnd;
    if (source && dropFrame) m_list.SetType64N(StreamsDataEdl::DropFrame, 1, n);
}

std::string StreamsEdl::EventText(int property, int n) {
    StreamsPath value;
    if (m_list.QueryTypePathN(property, value, n) != STREAMS_OK) return std::string();
    char bytes[64] = {};
    return value.Get(bytes, sizeof(bytes)) ? std::string(bytes) : std::string();
}

void StreamsEdl::Refuse(int n, int line, const std::string& why) {
    LogLine(line, why);
    // The flag makes the event exist even when all its fields are refused.
    if (n >= 0) m_list.SetType64N(StreamsDataEdl::Flag19, 1, n);
}

// The reason can quote text from the list; passing it as an argument, not as the format, keeps a
// percent sign in it literal.
void StreamsEdl::LogLine(int line, const std::string& why) { Log("line %d: %s\n", line, why.c_str()); }
