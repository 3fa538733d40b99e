/*
 * Reads and writes the stored capture settings through one table, kRows, that ties each key to a
 * CaptureSettings member, a kind and a default. A read walks the table, converts the stored text
 * by kind and fills the member; an absent value, or a number that does not convert, gives the
 * default. A write compares each value with what is stored, sets only those that differ and then
 * asks for a single flush. Both build their keys with captureKey and go straight to appSettings(),
 * so no state is kept here between calls.
 */
#include "app/capture/capturesettingsstore.h"

#include "app/guipaths.h"
#include "app/preferencestore.h"
#include "app/services/settingswritebehind.h"
#include "streams/values/fourcc.h"

#include <QSettings>
#include <QStringList>

#include <limits>

namespace QMR {

namespace {

constexpr char kGroup[] = "capture";
// Check states are stored as Qt's numbers, 0 for unchecked and 2 for checked. A stored 1 is Qt's
// partly checked state, not "on".
constexpr int kChecked = Qt::Checked;
constexpr int kUnchecked = Qt::Unchecked;

// Each of the three row builders sets the one member pointer that fits its kind and leaves the
// other two null. read() follows the pointer for the kind without testing it, so rows must be made
// through these builders.
constexpr CaptureSettingRow textRow(const char* key, QString CaptureSettings::*member, const char* fallback,
                                    bool folder = false) {
    return {key, CaptureSettingRow::Text, member, nullptr, nullptr, fallback, 0, folder};
}

constexpr CaptureSettingRow numberRow(const char* key, int32_t CaptureSettings::*member, int64_t fallback) {
    return {key, CaptureSettingRow::Number, nullptr, member, nullptr, "", fallback, false};
}

// The default is widened to the row's int64_t, so a code with its top bit set stays positive and
// casts back to the same 32 bits.
constexpr CaptureSettingRow fourccRow(const char* key, uint32_t CaptureSettings::*member, uint32_t fallback) {
    return {key, CaptureSettingRow::Fourcc, nullptr, nullptr, member, "", fallback, false};
}

using S = CaptureSettings;
namespace K = CaptureKey;

// Each name, then its use flag; then the file type, the video and the
// audio choices: the order in which they are read.
constexpr CaptureSettingRow kRows[] = {
    textRow(K::FullClipName, &S::fullClipName, ""),
    textRow(K::FileName, &S::fileName, ""),
    numberRow(K::UseFileName, &S::useFileName, kChecked),
    textRow(K::ReelName, &S::reelName, ""),
    numberRow(K::UseReel, &S::useReelInClipName, kChecked),
    textRow(K::SceneName, &S::sceneName, ""),
    numberRow(K::UseScene, &S::useSceneInClipName, kUnchecked),
    textRow(K::TakeName, &S::takeName, "01"),
    numberRow(K::UseTake, &S::useTakeInClipName, kChecked),
    textRow(K::CapturePathSeq, &S::sequencePath, "", true),
    textRow(K::FileExt, &S::fileExtension, "mov"),
    textRow(K::FileType, &S::fileType, "MOV File"),
    numberRow(K::TypeIndex, &S::typeIndex, -1),
    numberRow(K::CaptureAnc, &S::captureAnc, kUnchecked),
    numberRow(K::VideoFormatIndex, &S::videoFormatIndex, 0),
    fourccRow(K::VideoFormatFcc, &S::videoFormatFourcc, StreamsFourccCode("2vuy")),
    numberRow(K::VideoFormatCodecNum, &S::videoCodecNumber, -1),
    textRow(K::VideoFormatCodecFlag, &S::videoCodecFlag, ""),
    numberRow(K::AudioFormatIndex, &S::audioFormatIndex, 0),
    fourccRow(K::AudioFormatFcc, &S::audioFormatFourcc, StreamsFourccCode("twos")),
    numberRow(K::AudioFormatCodecNum, &S::audioCodecNumber, -1),
    textRow(K::AudioFormatCodecFlag, &S::audioCodecFlag, ""),
    numberRow(K::AudioChannelCountIndex, &S::audioChannelCountIndex, 1),
    numberRow(K::AudioChannelCount, &S::audioChannelCount, 2),
};

// An INI value comes back as text; one holding an unquoted ", " comes back
// as a list, which stands for the text it was.
QString storedText(const QVariant& value) {
    if (value.type() == QVariant::StringList) return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}

// Leaves number untouched on failure, so a caller puts the default in first. Blanks around the
// digits are allowed; an empty text or "2.0" fails. 4294967295 passes with the limits of a fourcc
// but fails with those of an int32_t.
bool storedNumber(const QVariant& value, int64_t low, int64_t high, int64_t& number) {
    bool ok = false;
    const qlonglong n = storedText(value).trimmed().toLongLong(&ok, 10);
    if (!ok || n < low || n > high) return false;
    number = n;
    return true;
}

}  // namespace

const CaptureSettingRow* CaptureSettingsStore::rows() {
    return kRows;
}

int CaptureSettingsStore::rowCount() {
    return int(sizeof(kRows) / sizeof(kRows[0]));
}

// Compares whole keys with case, without the "capture/" prefix. The pointer leads into the static
// table, so it stays valid and is not to be freed.
const CaptureSettingRow* CaptureSettingsStore::row(const QString& key) {
    for (const CaptureSettingRow& r : kRows) {
        if (key == QLatin1String(r.key)) return &r;
    }
    return nullptr;
}

QString CaptureSettingsStore::captureKey(const QString& key) {
    return QmrPreferenceStore::settingsKey(QLatin1String(kGroup), key);
}

// The menu text goes into the key unchanged: "MOV File" gives "video_codec_MOV File", and readText
// or write then adds the group. These keys are not rows of the table, so read() does not visit
// them.
QString CaptureSettingsStore::videoCodecMemoryKey(const QString& fileTypeText) {
    return QStringLiteral("video_codec_%1").arg(fileTypeText);
}

QString CaptureSettingsStore::audioCodecMemoryKey(const QString& fileTypeText) {
    return QStringLiteral("audio_codec_%1").arg(fileTypeText);
}

void CaptureSettingsStore::read(CaptureSettings& settings) {
    const QSettings& store = appSettings();
    for (const CaptureSettingRow& r : kRows) {
        const QVariant value = store.value(captureKey(QLatin1String(r.key)));
        int64_t number = r.numberDefault;
        switch (r.kind) {
        case CaptureSettingRow::Text: {
            // Presence decides here, not content: a text stored as empty stays empty and does not
            // turn into the default.
            QString text = value.isValid() ? storedText(value) : QString::fromUtf8(r.textDefault);
            if (r.folder) toNativeSeparators(text, true);
            settings.*r.text = text;
            break;
        }
        case CaptureSettingRow::Number:
            if (value.isValid()) {
                // The result can be ignored because a refused value leaves the default in number.
                // The limits also make the cast below lossless.
                storedNumber(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), number);
            }
            settings.*r.number = int32_t(number);
            break;
        case CaptureSettingRow::Fourcc:
            if (value.isValid()) storedNumber(value, 0, std::numeric_limits<uint32_t>::max(), number);
            settings.*r.fourcc = uint32_t(number);
            break;
        }
    }
    QString path = QmrPreferenceStore::capturePath();
    settings.capturePath = toNativeSeparators(path, true);
}

QString CaptureSettingsStore::readText(const QString& key, const QString& fallback) {
    const QVariant value = appSettings().value(captureKey(key));
    return value.isValid() ? storedText(value) : fallback;
}

bool CaptureSettingsStore::write(const QString& key, const QVariant& value) {
    // The batch overload answers 1 when it set the value and 0 when the stored one was already
    // equal.
    return write({{key, value}}) == 1;
}

int CaptureSettingsStore::write(const QList<QPair<QString, QVariant>>& values) {
    QSettings& store = appSettings();
    int written = 0;
    for (const auto& [key, value] : values) {
        const QString full = captureKey(key);
        const QVariant stored = store.value(full);
        // The comparison is made on text because stored values come back as text: a stored "2"
        // equals the number 2 and is skipped. A key listed twice is compared with what its first
        // entry set.
        if (stored.isValid() && storedText(stored) == value.toString()) continue;
        store.setValue(full, value);
        ++written;
    }
    if (written) flushSettingsLater();
    return written;
}

}  // namespace QMR
