/*
 * Reads the application's preferences from QSettings, turns them into checked values, and passes
 * the preferred decoders on to the data layer. Callers name a setting by an id, which uiStrings
 * maps to the stored key; the default for a missing setting is given at each read. Most getters go
 * to the store on every call, while three keep their value for a short time through Cached. The
 * deck getters share one stored index into deckTimebaseRows, and applyPreferredCodecs() joins the
 * stored format choices with the list of available decoders.
 */
#include "app/preferences.h"

#include "app/guirecords.h"
#include "app/services/datasingleton.h"
#include "app/settingswrite.h"
#include "app/uistrings.h"
#include "streams/records/datacodecfeatures.h"
#include "streams/records/datapack.h"

#include <QSettings>
#include <QStringList>
#include <QHash>
#include <QVariant>

namespace {

// The id is not the settings key itself but the name under which uiStrings holds it. The QSettings
// object is made per call and takes the organization and application names set for the process.
QVariant read(const char* id, const QVariant& defaultValue) {
    QSettings settings;
    return settings.value(QMR::uiStrings[QLatin1String(id)], defaultValue);
}

int readInt(const char* id, int defaultValue) {
    return read(id, defaultValue).toInt();
}

// The values of Qt::Unchecked and Qt::Checked. A stored 1, Qt::PartiallyChecked, counts as off in
// getters that compare with kChecked and as on in those that test against kUnchecked.
constexpr int kUnchecked = 0;
constexpr int kChecked = 2;
// Both the stored mark for "no override" and the default, so a missing setting also means no
// override.
constexpr int kOverrideOff = -1;
constexpr int64_t kCacheMilliseconds = 333;

QmrPreferences::Clock g_clock = nullptr;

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
        // A value exactly 333 ms old is still returned; at 334 ms it is read again. A changed
        // setting can therefore take that long to show.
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
    // A missing setting is an empty string, which splits into one part and is refused.
    // "30000/1001" gives 30000 and 1001. The outputs are written only after both checks, so on
    // false the caller's values stand.
    const QStringList parts = read(id, QString()).toString().split(separator);
    if (parts.size() != 2) return false;
    const int n = parts[0].toInt();
    const int d = parts[1].toInt();
    // toInt() gives 0 for text that is no number, so this also refuses an unreadable second part.
    if (d == 0) return false;
    numerator = n;
    denominator = d;
    return true;
}

}  // namespace

// The stored setting is an index into these rows, so inserting or reordering rows changes what
// saved choices mean. Scale over duration is the frame rate: 30000 / 1001 is about 29.97.
const QmrPreferences::DeckTimebaseRow QmrPreferences::deckTimebaseRows[kDeckTimebaseCount] = {
    {"Base 24", 24000, 1000, 8, false},        {"Base 25", 25000, 1000, 9, false},
    {"Base 29.97 NDF", 30000, 1001, 10, false}, {"Base 29.97 DF", 30000, 1001, 10, true},
    {"Base 30", 30000, 1000, 11, false},       {"Match Deck", 30000, 1001, 0, false},
};

// Blanks are removed from the group only: "My Group" with "a key" gives "MyGroup/a key". A group
// of nothing but blanks counts as none, and the key then stands without a slash.
QString QmrPreferences::settingsKey(const QString& group, const QString& key) {
    QString g = group;
    g.remove(QLatin1Char(' '));
    if (g.isEmpty()) return QStringLiteral("%1").arg(key);
    // Both texts go into one arg() call, so a "%1" or "%2" inside the group is not taken for a
    // placeholder.
    return QStringLiteral("%1/%2").arg(g, key);
}

// Off by default would let a playout lose its card whenever the window
// loses focus; the dialog shows the same default.
bool QmrPreferences::holdDeviceInBackground() {
    return readInt("prefs_hold_device_in_background_key", kChecked) == kChecked;
}

bool QmrPreferences::loadClipIntoBinAfterCapture() {
    return readInt("prefs_load_clip_into_bin_after_capture_key", kChecked) == kChecked;
}

bool QmrPreferences::loadClipIntoViewerAfterCapture() {
    return readInt("prefs_load_clip_into_viewer_after_capture_key", kUnchecked) == kChecked;
}

bool QmrPreferences::stopOnDroppedFrame() {
    // The kept value is shared by all callers in the process, and the lambda runs only when it is
    // too old.
    return g_stopOnDroppedFrame.get(
        [] { return readInt("prefs_stop_on_capture_or_output_dropped_frame_key", kUnchecked) != kUnchecked; });
}

QString QmrPreferences::capturePath() {
    return read("prefs_capture_path_key", QString()).toString();
}

QString QmrPreferences::importPath() {
    return read("prefs_import_path_key", QString()).toString();
}

bool QmrPreferences::drawToDesktop() {
    return g_drawToDesktop.get([] { return readInt("prefs_viewer_draw_desktop", kChecked) != kUnchecked; });
}

int QmrPreferences::viewerTimecodeSource() {
    return g_viewerTimecodeSource.get([] { return readInt("prefs_viewer_timecode_source", 0); });
}

QMR::PreviewRate QmrPreferences::previewRate() {
    switch (readInt("prefs_viewer_preview_rate", 0)) {
    case 1:
        return QMR::kPreviewTwoPerSecond;
    case 2:
        return QMR::kPreviewOnePerSecond;
    case 3:
        return QMR::kPreviewNone;
    // Any number without a case, a missing setting included, means the full rate.
    default:
        return QMR::kPreviewFullRate;
    }
}

int QmrPreferences::deckTimecodeSource() {
    const int index = readInt("prefs_deck_timecode_source", 0);
    // A stored number outside the choices falls back to the first one.
    return index == 0 || index == 1 ? index : 0;
}

int QmrPreferences::deckTimecodeType() {
    const int index = readInt("prefs_deck_timecode_type", 0);
    return index >= 0 && index <= 2 ? index : 0;
}

int QmrPreferences::deckTimebaseIndex() {
    // Returned as stored, without a range check, so whoever indexes deckTimebaseRows with it has
    // to test it first, as the three functions below do.
    return readInt("prefs_deck_timebase", kMatchDeckIndex);
}

int QmrPreferences::deckTimebaseCode() {
    const int index = deckTimebaseIndex();
    // An index outside the table is itself returned as the code.
    return index >= 0 && index < kDeckTimebaseCount ? deckTimebaseRows[index].code : index;
}

int QmrPreferences::deckTimeBase(QOVTimeBase& timeBase) {
    const int index = deckTimebaseIndex();
    // With index 1 the time base is set to 25000 / 1000 and 9 is returned. Outside the table
    // timeBase is left untouched, so the caller needs a usable value in it beforehand.
    if (index >= 0 && index < kDeckTimebaseCount) {
        timeBase.SetFrameRate(deckTimebaseRows[index].scale, deckTimebaseRows[index].duration);
        return deckTimebaseRows[index].code;
    }
    return index;
}

bool QmrPreferences::deckDropFrame() {
    const int index = deckTimebaseIndex();
    return index >= 0 && index < kDeckTimebaseCount && deckTimebaseRows[index].dropFrame;
}

int QmrPreferences::deckPreRollSeconds() {
    return readInt("prefs_deck_preroll_sec", 3);
}

double QmrPreferences::deckCaptureOffset() {
    return read("prefs_deck_capture_offset", 0.0).toDouble();
}

double QmrPreferences::deckOutputOffset() {
    return read("prefs_deck_output_offset", 0.0).toDouble();
}

bool QmrPreferences::scriptingEnabled() {
    return readInt("prefs_scripting_enable_key", 0) != 0;
}

int QmrPreferences::scriptingPort() {
    // The default is text, like the content of an edit field; text that is no number gives port 0.
    return read("prefs_scripting_port_key", QStringLiteral("8080")).toInt();
}

bool QmrPreferences::playbackOverrideBottomToTop(bool& bottomToTop) {
    const int stored = readInt("prefs_playback_override_bottom_to_top", kOverrideOff);
    // False means that the playback should keep its own value; bottomToTop is then not written.
    if (stored == kOverrideOff) return false;
    bottomToTop = stored > 0;
    return true;
}

bool QmrPreferences::playbackOverrideInterlace(int& interlace) {
    const int stored = readInt("prefs_playback_override_interlace", kOverrideOff);
    if (stored == kOverrideOff) return false;
    // 0 to 2 pass unchanged. Everything else but the -1 handled above becomes 3.
    interlace = stored >= 0 && stored <= 2 ? stored : 3;
    return true;
}

bool QmrPreferences::playbackOverrideTimebase(int& numerator, int& denominator) {
    return readRatio("prefs_playback_override_timebase", QLatin1Char('/'), numerator, denominator);
}

bool QmrPreferences::playbackOverrideAspect(int& numerator, int& denominator) {
    return readRatio("prefs_playback_override_aspect", QLatin1Char(':'), numerator, denominator);
}

QVariant QmrPreferences::stored(const char* id, const QVariant& defaultValue) {
    return read(id, defaultValue);
}

void QmrPreferences::store(const char* id, const QVariant& value) {
    QSettings settings;
    QMR::setChangedSetting(settings, QMR::uiStrings[QLatin1String(id)], value);
}

void QmrPreferences::setClock(Clock clock) {
    // Null brings back the real counter. The kept values are not reset: after a read at 1000, a
    // new clock must pass 1333 before that getter reads again.
    g_clock = clock;
}

int QmrPreferences::applyPreferredCodecs() {
    StreamsDataCodecFeatures codecs;
    QmrDataSingleton::queryCodecFeatures(&codecs);
    return applyPreferredCodecs(codecs);
}

int QmrPreferences::applyPreferredCodecs(const StreamsDataCodecFeatures& list) {
    // The record's readers are not const.
    StreamsDataCodecFeatures codecs(list);
    // Maps a decoder's name to its node, since the preferences store names while the pack needs
    // nodes.
    QHash<QString, int64_t> decoders;
    const int64_t count = codecs.GetType64(StreamsDataCodecFeatures::EntryCount);
    for (int n = 0; n < count; ++n) {
        int64_t direction = 0;
        codecs.QueryType64N(StreamsDataCodecFeatures::Direction, direction, n);
        // Direction is a set of bits, so a codec that both encodes and decodes is kept and a pure
        // encoder is left out.
        if (!(direction & kCodecDecode)) continue;
        StreamsPath name;
        codecs.QueryTypePathN(StreamsDataCodecFeatures::Name, name, n);
        int64_t node = -1;
        codecs.QueryType64N(StreamsDataCodecFeatures::CodecNode, node, n);
        const QString key = QString::fromWCharArray(name.GetWide(), int(name.GetLength()));
        // When several decoders share a name, the one listed first is used.
        if (!key.isEmpty() && !decoders.contains(key)) decoders.insert(key, node);
    }

    // The store's key order is not defined: the keys are sorted, and a key
    // that is not the prefix and four printable characters names no format.
    static const QString prefix = QStringLiteral("prefs/preferred_codec_for_");
    QStringList keys = QSettings().allKeys();
    // Sorting gives the pairs the same order for the same settings.
    keys.sort();
    StreamsDataPack pack;
    int pairs = 0;
    for (const QString& key : keys) {
        if (!key.startsWith(prefix) || key.size() != prefix.size() + 4) continue;
        const QString code = key.mid(prefix.size());
        uint32_t fourcc = 0;
        bool printable = true;
        for (const QChar c : code) {
            printable = printable && c.unicode() >= 0x20 && c.unicode() <= 0x7E;
            // The first character ends up in the highest byte: "avc1" gives 0x61766331. The mask
            // matters only for characters that the printable test refuses anyway.
            fourcc = (fourcc << 8) | uint32_t(c.unicode() & 0xFF);
        }
        if (!printable) continue;
        const QString name = QMR::preferredCodec(fourcc);
        // A preference for a decoder that is not in the list is passed over. Since pairs grows
        // only for accepted entries, the indices in the pack have no gaps.
        if (name.isEmpty() || !decoders.contains(name)) continue;
        // The shared index is what ties a node to its format code, so both must be set before
        // pairs moves on.
        pack.SetType64N(StreamsDataPack::Codec, decoders.value(name), pairs);
        pack.SetType64N(StreamsDataPack::Fourcc, fourcc, pairs);
        ++pairs;
    }
    // The pack is handed over even when it holds no pairs.
    return QmrDataSingleton::setCodecSettings(&pack);
}

void QmrPreferences::askForCapturePath() {
    // Without an open dialog the request does nothing; none is created for it.
    if (QmrPreferences* dialog = existingInstance()) dialog->chooseCapturePathClicked();
}
