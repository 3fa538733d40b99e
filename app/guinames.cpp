/*
 * Turns the texts the GUI shows into values and back: genres, frame rates, timecodes and settings
 * keys. The lookups scan small tables and answer a fallback for unknown input, so a caller cannot
 * tell a miss from a real Unknown or 29.97. A timecode's frame count first needs its rate from the
 * numeric lookup. Nothing is stored here; only the timecode source depends on a saved preference.
 */
#include "app/guinames.h"

#include "app/editinfo.h"
#include "app/preferencestore.h"
#include "system/timecode.h"

#include <cmath>

namespace QMR {

namespace {

// Indexed by BrowserFileGenre, so the order must follow the enum, with kGenreUnknown as the last
// row.
const char* const kGenreNames[] = {"Video", "Audio-Video", "Audio", "EDL", "Still Image", "Unknown"};

struct RateName {
    const char* name;
    int code;
};

constexpr RateName kRateNames[] = {
    {"14.98", 1},  {"15.00", 2},  {"23.98", 7},  {"24.00", 8},  {"25.00", 9},  {"29.97", 10},
    {"30.00", 11}, {"47.95", 12}, {"48.00", 13}, {"50.00", 14}, {"59.94", 15}, {"60.00", 16},
};
constexpr int kFallbackRateCode = 10;

struct NominalRate {
    int64_t scale;
    int64_t duration;
};

// Tried in this order; the first within the tolerance wins.
constexpr NominalRate kNominalRates[] = {
    {60000, 1000}, {60000, 1001}, {50000, 1000}, {48000, 1000}, {48000, 1001}, {30000, 1000},
    {30000, 1001}, {25000, 1000}, {24000, 1000}, {24000, 1001}, {19000, 1000}, {19000, 1001},
    {18000, 1000}, {18000, 1001}, {15000, 1000}, {15000, 1001},
};
// The closest two rates, 15 and 14.985, are 0.015 apart, so no value fits two rows. 59.94 is
// 0.00006 from 60000/1001 and matches, but 23.98 is 0.004 from 24000/1001 and ends as 29.97.
constexpr double kRateTolerance = 0.0001;

// Timecodes of high frame rates count frame pairs, as the card does.
constexpr uint8_t kHighRate = 1;

}  // namespace

BrowserFileGenre genreFromName(const QString& name) {
    for (int genre = kGenreVideo; genre <= kGenreUnknown; ++genre) {
        if (name == QLatin1String(kGenreNames[genre])) return BrowserFileGenre(genre);
    }
    return kGenreUnknown;
}

QString genreName(int genre) {
    if (genre < kGenreVideo || genre > kGenreUnknown) genre = kGenreUnknown;
    return QLatin1String(kGenreNames[genre]);
}

QString scanLetter(int fieldMode) {
    return fieldMode == 1 || fieldMode == 2 ? QStringLiteral("i") : QStringLiteral("p");
}

QString capitalizeFirstLetter(const QString& text) {
    if (text.isEmpty()) return text;
    return text.left(1).toUpper() + text.mid(1);
}

QString replaceTimecodeSeparator(const QString& timecode, const QString& separator) {
    QString text = timecode;
    if (text.contains(QLatin1Char(';'))) return text.replace(QLatin1Char(';'), separator);
    return text.replace(QLatin1Char('.'), separator);
}

QOVTimeBase timeBaseFromRateName(const QString& name, bool* fractional) {
    // Judged from the text alone, before the lookup: "24" is not in the table, so it counts as
    // fractional and gets 29.97.
    if (fractional) *fractional = !name.contains(QLatin1String(".00"));
    for (const RateName& row : kRateNames) {
        if (name == QLatin1String(row.name)) return QOVTimeBase(row.code);
    }
    return QOVTimeBase(kFallbackRateCode);
}

QOVTimeBase timeBaseFromFrameRate(double fps) {
    for (const NominalRate& rate : kNominalRates) {
        if (std::fabs(fps - double(rate.scale) / double(rate.duration)) <= kRateTolerance) {
            return QOVTimeBase(rate.scale, rate.duration);
        }
    }
    return QOVTimeBase(30000, 1001);
}

uint32_t framesFromTimecode(const QString& timecode, double fps) {
    // Kept in a variable because both calls below take pointers into these bytes.
    const QByteArray text = timecode.toLatin1();
    const bool dropFrame = QOVTimeCode2::IsDropFrameText(text.constData());
    return QOVTimeCode2(text.constData(), timeBaseFromFrameRate(fps), dropFrame, kHighRate).GetCount();
}

int timecodeSourceForMode(QmrViewerMode mode, bool deckOnline) {
    switch (mode) {
    case QmrViewerMode::Capture:
        return deckOnline && QmrPreferenceStore::deckTimecodeSource() == 0 ? 1 : 0;
    case QmrViewerMode::Output:
        return deckOnline ? 1 : 3;
    default:
        return 0;
    }
}

namespace {

int64_t wholeFramesPerSecond(const QOVTimeBase& base) {
    // The division drops the fraction: 30000/1001 gives 29 and 60000/1001 gives 59. A duration of
    // 0 gives 0, for which isHighRateOnDeck answers false on either side.
    return base.GetFrameDuration() > 0 ? base.GetFrameTimeScale() / base.GetFrameDuration() : 0;
}

}  // namespace

bool isHighRateOnDeck(const QOVTimeBase& deck, const QOVTimeBase& clip) {
    const int64_t deckRate = wholeFramesPerSecond(deck);
    return deckRate > 0 && deckRate <= 30 && wholeFramesPerSecond(clip) >= 31;
}

QString viewerSettingsKey(const QString& key) {
    return QStringLiteral("viewer/") + key;
}

}  // namespace QMR
