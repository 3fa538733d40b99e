/*
 * Holds the column layouts, frame rates, capture writers and capture codecs as constant tables,
 * with the two lookups that decide whether a writer or codec is on offer. Row counts are fixed in
 * the header: a surplus row does not compile, but a missing one is silently filled with zeros and
 * null names. The one object here that changes at run time is the semaphore.
 */
#include "app/guitables.h"

#include "streams/records/dataedl.h"
#include "streams/values/fourcc.h"

#include <cstring>

namespace QMR {

// The first number must equal the row's position, so inserting a row in the middle means
// renumbering the ones after it.
const BrowserColumn browserColumns[kBrowserColumnCount] = {
    {0, "Name", "name", 191, true},
    {1, "Id", "id", 63, false},
    {2, "Type", "type", 63, false},
    {3, "Frame Size", "size", 80, false},
    {4, "Rate", "rate", 43, false},
    {5, "DF", "drop_frame", 43, false},
    {6, "Tracks", "tracks", 53, true},
    {7, "Tape", "tape", 41, true},
    {8, "Media In", "media_in", 83, true},
    {9, "Media Out", "media_out", 83, true},
    {10, "Media Dur", "media_duration", 83, true},
    {11, "Mark In", "mark_in", 83, false},
    {12, "Mark Out", "mark_out", 83, false},
    {13, "Mark Dur", "mark_duration", 83, false},
    {14, "Video Fmt", "video_format_name", 90, false},
    {15, "Audio Fmt", "audio_format_name", 80, false},
    {16, "Video", "video_fourcc", 46, false},
    {17, "Audio", "audio_fourcc", 46, false},
    {18, "Genre", "genre", 51, false},
    {19, "Author", "meta_author", 60, false},
    {20, "Copyright", "meta_copyright", 77, false},
    {21, "Online", "online", 53, false},
    {22, "Seq", "sequence", 53, false},
    {23, "Status", "status", 60, false},
};

// Go by the field, not the label: "Src In" shows In, while "Mark In" shows MediaStart. The status
// row carries kEdlStatusField, which must not be used to query the edit list.
const EdlColumn edlColumns[kEdlColumnCount] = {
    {StreamsDataEdl::ClipName, "ClipName", 130, "", false},
    {kEdlStatusField, "Status", 80, "", false},
    {StreamsDataEdl::Tape, "Tape", 60, "", false},
    {StreamsDataEdl::In, "Src In", 80, "", true},
    {StreamsDataEdl::Out, "Src Out", 80, "", true},
    {StreamsDataEdl::Duration, "Duration", 80, "", false},
    {StreamsDataEdl::MediaStart, "Mark In", 80, "", false},
    {StreamsDataEdl::MediaEnd, "Mark Out", 80, "", false},
    {StreamsDataEdl::Tracks, "Tracks", 50, "", false},
    {StreamsDataEdl::RateCode, "Rate", 40, "", false},
    {StreamsDataEdl::Value3, "Event", 40, "", true},
    {StreamsDataEdl::Take, "Take", 40, "", true},
    {StreamsDataEdl::Scene, "Scene", 40, "", true},
};

const FrameRateName frameRateNames[kFrameRateNameCount] = {
    {"14.98", 15000, 1001}, {"15.00", 15000, 1000}, {"23.98", 24000, 1001}, {"24.00", 24000, 1000},
    {"25.00", 25000, 1000}, {"29.97", 30000, 1001}, {"30.00", 30000, 1000}, {"50.00", 50000, 1000},
    {"59.94", 60000, 1001}, {"60.00", 60000, 1000},
};

const char* const captureWriterClasses[kCaptureWriterCount] = {
    "StreamsFileMov",
    "StreamsFileBmp",
    "StreamsFileDpx",
    "StreamsFileTga",
};

bool isCaptureWriter(const QString& className) {
    for (const char* name : captureWriterClasses) {
        if (className == QLatin1String(name)) return true;
    }
    return false;
}

namespace {
constexpr uint32_t kAnyFormat = StreamsFourccCode("    ");
constexpr const char* kAnyName = "*";
}  // namespace

// The first four rows accept a codec family in any format, the other five a format from any
// family. A row with both wildcards would make isCaptureCodec true for everything.
const CaptureCodec captureCodecs[kCaptureCodecCount] = {
    {"Apple Vt", kAnyFormat},
    {"Avid DNX", kAnyFormat},
    {"cineform", kAnyFormat},
    {"mainconcept", kAnyFormat},
    {kAnyName, StreamsFourccCode("2vuy")},
    {kAnyName, StreamsFourccCode("v210")},
    {kAnyName, StreamsFourccCode("R10k")},
    {kAnyName, StreamsFourccCode("R10g")},
    {kAnyName, StreamsFourccCode("BGRA")},
};

bool isCaptureCodec(uint32_t format, const QString& familyName) {
    for (const CaptureCodec& row : captureCodecs) {
        const bool formatMatches = row.format == format || row.format == kAnyFormat;
        // The wildcard is compared by its text, so each row needs a non-null name. "Avid DNX"
        // passes with any format; an unlisted family passes with "v210" but not with a format that
        // has no row.
        const bool nameMatches = familyName == QLatin1String(row.name) || std::strcmp(row.name, kAnyName) == 0;
        if (formatMatches && nameMatches) return true;
    }
    return false;
}

// Each permit taken must be given back on every way out of a probe, or fewer than four can run
// from then on.
QSemaphore probeSemaphore(4);

}  // namespace QMR
