/*
 * Reads and writes the application's settings by dictionary ID, with a default for each value
 * read. The getters go through read or readInt and turn the raw value into a flag, index, rate,
 * path or override; three of them pass through a Cached object, which ages by the clock that
 * setClock can replace. The setters go through store, which asks for a later flush when the write
 * reports a change, and then emit the matching signal. They leave the cached values alone, so
 * those three getters follow at their next read.
 */
#include "app/preferencestore.h"

#include "app/services/preferredcodecs.h"
#include "app/services/settingswritebehind.h"
#include "app/settingswrite.h"
#include "app/uistrings.h"

#include <QSettings>
#include <QStringList>
#include <QVariant>

namespace {

QVariant read(const char* id, const QVariant& defaultValue) {
    return QMR::appSettings().value(QMR::uiStrings[QLatin1String(id)], defaultValue);
}

// The default serves only a missing key. A stored value that is not a number converts to 0, so a
// pre-roll stored as "abc" reads as 0 and not as 3.
int readInt(const char* id, int defaultValue) {
    return read(id, defaultValue).toInt();
}

constexpr int kUnchecked = QmrPreferenceValues::kUnchecked;
constexpr int kChecked = QmrPreferenceValues::kChecked;
// Both the stored mark for "off" and the default, so a missing key and an override switched off
// read the same.
constexpr int kOverrideOff = -1;
constexpr int64_t kCacheMilliseconds = 333;

QmrPreferenceValues::Clock g_clock = nullptr;

int64_t now() {
    return g_clock ? g_clock() : QOVTime::GetCounterMilliseconds();
}

// A getter's kept value and the time it was read; both start at 0.
template <typename T>
struct Cached {
    T value{};
    int64_t readAt = 0;

    template <typename ReadFn>
    T get(ReadFn fn) {
        const int64_t t = now();
        // A value read at 1000 is answered up to and including 1333; the call at 1334 reads again
        // and restarts the interval.
        if (t - readAt > kCacheMilliseconds) {
            value = fn();
            readAt = t;
        }
        return value;
    }
};

Cached<bool> g_stopOnDroppedFrame;
Cached<bool> g_drawToDesktop;
Cached<int> g_viewerTimecodeSource;

// "a/b" or "a:b" as two decimal numbers, the second not 0.
bool readRatio(const char* id, QChar separator, int& numerator, int& denominator) {
    // Text without the separator, as from a missing key, splits into one part and is refused by
    // the count below.
    const QStringList parts = read(id, QString()).toString().split(separator);
    if (parts.size() != 2) return false;
    const int n = parts[0].toInt();
    const int d = parts[1].toInt();
    // toInt also gives 0 for text that is not a number, so "30/x" is refused here. The outputs are
    // written only after this last check, which keeps the caller's values on failure.
    if (d == 0) return false;
    numerator = n;
    denominator = d;
    return true;
}

}  // namespace

// The position of a row is the index kept in users' settings, so inserting or reordering rows
// would change what stored values mean and move the row of kMatchDeckIndex. The rate is scale /
// duration, 30000 / 1001 being about 29.97. Rows 2 and 3 have the same rate and code and differ
// only in dropFrame.
const QmrPreferenceValues::DeckTimebaseRow QmrPreferenceValues::deckTimebaseRows[kDeckTimebaseCount] = {
    {"Base 24", 24000, 1000, 8, false},        {"Base 25", 25000, 1000, 9, false},
    {"Base 29.97 NDF", 30000, 1001, 10, false}, {"Base 29.97 DF", 30000, 1001, 10, true},
    {"Base 30", 30000, 1000, 11, false},       {"Match Deck", 30000, 1001, 0, false},
};

QString QmrPreferenceValues::settingsKey(const QString& group, const QString& key) {
    QString g = group;
    g.remove(QLatin1Char(' '));
    if (g.isEmpty()) return QStringLiteral("%1").arg(key);
    // Group "My Group" with key "size" gives "MyGroup/size". One arg call fills both places in a
    // single pass, so a "%2" inside the group name stays plain text.
    return QStringLiteral("%1/%2").arg(g, key);
}

// Off by default would let a playout lose its card whenever the window
// loses focus; the dialog shows the same default.
bool QmrPreferenceValues::holdDeviceInBackground() {
    return readInt("prefs_hold_device_in_background_key", kChecked) == kChecked;
}

bool QmrPreferenceValues::loadClipIntoBinAfterCapture() {
    return readInt("prefs_load_clip_into_bin_after_capture_key", kChecked) == kChecked;
}

bool QmrPreferenceValues::loadClipIntoViewerAfterCapture() {
    return readInt("prefs_load_clip_into_viewer_after_capture_key", kUnchecked) == kChecked;
}

// Counts any stored value but 0 as on, as drawToDesktop does, while the three getters above accept
// only 2: a stored 1 is on here and off there.
bool QmrPreferenceValues::stopOnDroppedFrame() {
    return g_stopOnDroppedFrame.get(
        [] { return readInt("prefs_stop_on_capture_or_output_dropped_frame_key", kUnchecked) != kUnchecked; });
}

QString QmrPreferenceValues::capturePath() {
    return read("prefs_capture_path_key", QString()).toString();
}

QString QmrPreferenceValues::importPath() {
    return read("prefs_import_path_key", QString()).toString();
}

bool QmrPreferenceValues::drawToDesktop() {
    return g_drawToDesktop.get([] { return readInt("prefs_viewer_draw_desktop", kChecked) != kUnchecked; });
}

int QmrPreferenceValues::viewerTimecodeSource() {
    return g_viewerTimecodeSource.get([] { return readInt("prefs_viewer_timecode_source", 0); });
}

QMR::PreviewRate QmrPreferenceValues::previewRate() {
    // The stored number is a list position, not a rate: 1 means two frames per second and 2 means
    // one. Index 0 and any unknown value give the full rate.
    switch (readInt("prefs_viewer_preview_rate", 0)) {
    case 1:
        return QMR::kPreviewTwoPerSecond;
    case 2:
        return QMR::kPreviewOnePerSecond;
    case 3:
        return QMR::kPreviewNone;
    default:
        return QMR::kPreviewFullRate;
    }
}

int QmrPreferenceValues::deckTimecodeSource() {
    const int index = readInt("prefs_deck_timecode_source", 0);
    // An index outside the list falls back to the first entry, so callers need to handle only 0
    // and 1.
    return index == 0 || index == 1 ? index : 0;
}

int QmrPreferenceValues::deckTimecodeType() {
    const int index = readInt("prefs_deck_timecode_type", 0);
    return index >= 0 && index <= 2 ? index : 0;
}

int QmrPreferenceValues::deckTimebaseIndex() {
    return readInt("prefs_deck_timebase", kMatchDeckIndex);
}

int QmrPreferenceValues::deckTimebaseCode() {
    const int index = deckTimebaseIndex();
    return index >= 0 && index < kDeckTimebaseCount ? deckTimebaseRows[index].code : index;
}

// Takes the code from the row already found instead of calling deckTimebaseCode, so rate and code
// come from one read of the store. "Match Deck" sets 30000/1001 too, and only its code 0 tells the
// caller to use the deck's own rate. For an index outside the table timeBase stays as it was.
int QmrPreferenceValues::deckTimeBase(QOVTimeBase& timeBase) {
    const int index = deckTimebaseIndex();
    if (index >= 0 && index < kDeckTimebaseCount) {
        timeBase.SetFrameRate(deckTimebaseRows[index].scale, deckTimebaseRows[index].duration);
        return deckTimebaseRows[index].code;
    }
    return index;
}

bool QmrPreferenceValues::deckDropFrame() {
    const int index = deckTimebaseIndex();
    // The range check must come first, since it guards the table access; an unknown index counts
    // as non-drop.
    return index >= 0 && index < kDeckTimebaseCount && deckTimebaseRows[index].dropFrame;
}

int QmrPreferenceValues::deckPreRollSeconds() {
    return readInt("prefs_deck_preroll_sec", 3);
}

double QmrPreferenceValues::deckCaptureOffset() {
    return read("prefs_deck_capture_offset", 0.0).toDouble();
}

double QmrPreferenceValues::deckOutputOffset() {
    return read("prefs_deck_output_offset", 0.0).toDouble();
}

bool QmrPreferenceValues::scriptingEnabled() {
    return readInt("prefs_scripting_enable_key", 0) != 0;
}

int QmrPreferenceValues::scriptingPort() {
    // The default is text while setScriptingPort stores a number; toInt on the variant takes
    // either form.
    return read("prefs_scripting_port_key", QStringLiteral("8080")).toInt();
}

bool QmrPreferenceValues::playbackOverrideBottomToTop(bool& bottomToTop) {
    const int stored = readInt("prefs_playback_override_bottom_to_top", kOverrideOff);
    if (stored == kOverrideOff) return false;
    // 0 is a real override, to false, and differs from -1, which leaves the caller's value alone.
    bottomToTop = stored > 0;
    return true;
}

bool QmrPreferenceValues::playbackOverrideInterlace(int& interlace) {
    const int stored = readInt("prefs_playback_override_interlace", kOverrideOff);
    if (stored == kOverrideOff) return false;
    // Values outside 0-2 are folded into 3, so a stored 7 gives 3 and still counts as an override.
    interlace = stored >= 0 && stored <= 2 ? stored : 3;
    return true;
}

bool QmrPreferenceValues::playbackOverrideTimebase(int& numerator, int& denominator) {
    // A stored "24000/1001" gives 24000 and 1001.
    return readRatio("prefs_playback_override_timebase", QLatin1Char('/'), numerator, denominator);
}

bool QmrPreferenceValues::playbackOverrideAspect(int& numerator, int& denominator) {
    return readRatio("prefs_playback_override_aspect", QLatin1Char(':'), numerator, denominator);
}

QVariant QmrPreferenceValues::stored(const char* id, const QVariant& defaultValue) {
    return read(id, defaultValue);
}

void QmrPreferenceValues::setClock(Clock clock) {
    // The kept values and their read times stay when the clock changes. A test clock must
    // therefore run more than 333 past the last read time before a cached getter reads again.
    g_clock = clock;
}

int QmrPreferenceValues::applyPreferredCodecs() {
    // The namespace is needed: inside the class the bare name finds this method itself, which
    // would call itself without end.
    return QMR::applyPreferredCodecs();
}

QmrPreferenceStore* QmrPreferenceStore::instance() {
    // Made on the first call and never deleted, so the pointer and connections to its signals stay
    // usable until the process ends.
    static QmrPreferenceStore* store = new QmrPreferenceStore;
    return store;
}

void QmrPreferenceStore::store(const char* id, const QVariant& value) {
    if (QMR::setChangedSetting(QMR::appSettings(), QMR::uiStrings[QLatin1String(id)], value)) QMR::flushSettingsLater();
}

// Value comes from the signal and Argument from the value passed. They are deduced apart because a
// path signal takes const QString& while the argument deduces as QString, and a single parameter
// could not match both.
template <typename Value, typename Argument>
void QmrPreferenceStore::write(const char* id, const QVariant& stored, void (QmrPreferenceStore::*changed)(Value),
                               const Argument& value) {
    // Storing comes before the signal so that a directly connected slot calling an uncached getter
    // already reads the new value.
    store(id, stored);
    emit(this->*changed)(value);
}

namespace {

// Writes 2 or 0, never 1, because the getters that compare with kChecked would read 1 as off.
int checkState(bool on) {
    return on ? kChecked : kUnchecked;
}

}  // namespace

void QmrPreferenceStore::setHoldDeviceInBackground(bool on) {
    write("prefs_hold_device_in_background_key", checkState(on),
          &QmrPreferenceStore::holdDeviceInBackgroundChanged, on);
}

void QmrPreferenceStore::setLoadClipIntoBinAfterCapture(bool on) {
    write("prefs_load_clip_into_bin_after_capture_key", checkState(on),
          &QmrPreferenceStore::loadClipIntoBinAfterCaptureChanged, on);
}

void QmrPreferenceStore::setLoadClipIntoViewerAfterCapture(bool on) {
    write("prefs_load_clip_into_viewer_after_capture_key", checkState(on),
          &QmrPreferenceStore::loadClipIntoViewerAfterCaptureChanged, on);
}

void QmrPreferenceStore::setStopOnDroppedFrame(bool on) {
    write("prefs_stop_on_capture_or_output_dropped_frame_key", checkState(on),
          &QmrPreferenceStore::stopOnDroppedFrameChanged, on);
}

void QmrPreferenceStore::setCapturePath(const QString& folder) {
    write("prefs_capture_path_key", folder, &QmrPreferenceStore::capturePathChanged, folder);
}

void QmrPreferenceStore::setImportPath(const QString& folder) {
    write("prefs_import_path_key", folder, &QmrPreferenceStore::importPathChanged, folder);
}

void QmrPreferenceStore::setDrawToDesktop(bool on) {
    write("prefs_viewer_draw_desktop", checkState(on), &QmrPreferenceStore::drawToDesktopChanged, on);
}

void QmrPreferenceStore::setViewerTimecodeSource(int index) {
    write("prefs_viewer_timecode_source", index, &QmrPreferenceStore::viewerTimecodeSourceChanged, index);
}

// Announced as the rate the getter reads from the index just stored.
void QmrPreferenceStore::setPreviewRateIndex(int index) {
    // Does not use write, because the signal carries a rate and not the stored index: index 1 is
    // announced as kPreviewTwoPerSecond. The store must come first, since previewRate reads the
    // index back.
    store("prefs_viewer_preview_rate", index);
    emit previewRateChanged(previewRate());
}

void QmrPreferenceStore::setDeckTimecodeSource(int index) {
    write("prefs_deck_timecode_source", index, &QmrPreferenceStore::deckTimecodeSourceChanged, index);
}

void QmrPreferenceStore::setDeckTimecodeType(int index) {
    write("prefs_deck_timecode_type", index, &QmrPreferenceStore::deckTimecodeTypeChanged, index);
}

void QmrPreferenceStore::setDeckTimebase(int index) {
    write("prefs_deck_timebase", index, &QmrPreferenceStore::deckTimebaseChanged, index);
}

void QmrPreferenceStore::setDeckPreRollSeconds(int seconds) {
    write("prefs_deck_preroll_sec", seconds, &QmrPreferenceStore::deckPreRollSecondsChanged, seconds);
}

void QmrPreferenceStore::setDeckCaptureOffset(double seconds) {
    write("prefs_deck_capture_offset", seconds, &QmrPreferenceStore::deckCaptureOffsetChanged, seconds);
}

void QmrPreferenceStore::setDeckOutputOffset(double seconds) {
    write("prefs_deck_output_offset", seconds, &QmrPreferenceStore::deckOutputOffsetChanged, seconds);
}

void QmrPreferenceStore::setScriptingEnabled(bool on) {
    // Stored as 1 or 0 and not as a check state; scriptingEnabled tests only for a value other
    // than 0.
    write("prefs_scripting_enable_key", on ? 1 : 0, &QmrPreferenceStore::scriptingEnabledChanged, on);
}

void QmrPreferenceStore::setScriptingPort(int port) {
    write("prefs_scripting_port_key", port, &QmrPreferenceStore::scriptingPortChanged, port);
}

void QmrPreferenceStore::setLastPreferencePane(int row) {
    write("prefs_last_row_pane_key", row, &QmrPreferenceStore::lastPreferencePaneChanged, row);
}

void QmrPreferenceStore::askForCapturePath() {
    // Stores nothing itself; a folder is saved only when something calls setCapturePath.
    emit capturePathWanted();
}
