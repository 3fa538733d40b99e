// The GUI's constant tables and process-wide synchronisation objects, built
// before main runs. Bin files store their column values in the order of
// browserColumns, so that order is a file format.
#pragma once

#include <QSemaphore>
#include <QString>

#include <cstdint>

namespace QMR {

struct BrowserColumn {
    int column;          // equal to the row's position
    const char* header;  // shown in the bin's header
    const char* key;     // under which the bin item and the media probe keep the value
    int width;           // default width in pixels, when the saved layout has none
    bool shown;          // shown unless the saved layout says otherwise
};
constexpr int kBrowserColumnCount = 24;
extern const BrowserColumn browserColumns[kBrowserColumnCount];

// The batch list's status column, which the batch capture fills itself,
// in place of a field of the edit list.
constexpr int kEdlStatusField = 1000;

struct EdlColumn {
    int edlField;  // the per-event value of StreamsDataEdl shown, or kEdlStatusField
    const char* label;
    int width;
    const char* key;  // empty in every row
    bool hideWhenEmpty;
};
constexpr int kEdlColumnCount = 13;
extern const EdlColumn edlColumns[kEdlColumnCount];

// The frame rate is rate / scale.
struct FrameRateName {
    const char* name;
    int rate;
    int scale;
};
constexpr int kFrameRateNameCount = 10;
extern const FrameRateName frameRateNames[kFrameRateNameCount];

constexpr int kCaptureWriterCount = 4;
extern const char* const captureWriterClasses[kCaptureWriterCount];
// True when the writer node's class name is one the capture setup offers
// (exact, case-sensitive).
bool isCaptureWriter(const QString& className);

// "*" stands for any name, four blanks for any format.
struct CaptureCodec {
    const char* name;
    uint32_t format;
};
constexpr int kCaptureCodecCount = 9;
extern const CaptureCodec captureCodecs[kCaptureCodecCount];
// True when a row names the format (or any) and the codec family (or any).
bool isCaptureCodec(uint32_t format, const QString& familyName);

// At most four media probes of the bin run at once.
extern QSemaphore probeSemaphore;

}  // namespace QMR
