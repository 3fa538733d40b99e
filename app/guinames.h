// Names, genres, rates and timecodes the GUI classes and the bin share.
#pragma once

#include "app/viewermode.h"
#include "system/qovtime.h"

#include <QString>

#include <cstdint>

namespace QMR {

enum BrowserFileGenre : int {
    kGenreVideo = 0,
    kGenreAudioVideo = 1,
    kGenreAudio = 2,
    kGenreEdl = 3,
    kGenreStillImage = 4,
    kGenreUnknown = 5,
};

// Exact, case-sensitive: "Video", "Audio-Video", "Audio", "EDL",
// "Still Image", "Unknown"; any other text is Unknown.
BrowserFileGenre genreFromName(const QString& name);
// "Unknown" outside 0..5.
QString genreName(int genre);

// "i" for the interlaced field modes 1 and 2, else "p" (1920x1080i).
QString scanLetter(int fieldMode);
QString capitalizeFirstLetter(const QString& text);
// Every ";" becomes the separator; a text without ";" has its "." replaced
// instead.
QString replaceTimecodeSeparator(const QString& timecode, const QString& separator);

// "14.98" ... "60.00" to their rates; any other text 29.97. *fractional is
// set true when the text has no ".00".
QOVTimeBase timeBaseFromRateName(const QString& name, bool* fractional = nullptr);
// The nominal rate within 0.0001 frames per second of fps, else 29.97.
QOVTimeBase timeBaseFromFrameRate(double fps);
// The frame count of a timecode text at that rate; drop frame when the
// text holds ";".
uint32_t framesFromTimecode(const QString& timecode, double fps);

// The timecode source of a viewer mode: 1 means the mode runs on the
// deck's timecode. Capture does when the deck is online and the deck
// timecode source preference is the deck; output always shows 1 online
// and 3 offline; other modes 0.
int timecodeSourceForMode(QmrViewerMode mode, bool deckOnline);

// A deck counts whole frames at 30 a second at most, so a clip at 50 or
// 59.94 runs two of its frames to one of the deck's: true when the deck's
// rate is at most 30 and the clip's at least 31 (whole frames a second,
// integer division). The transport's seek, the deck-status worker and the
// dashboard scale positions by this one rule.
bool isHighRateOnDeck(const QOVTimeBase& deck, const QOVTimeBase& clip);

// The settings key of a viewer setting: "viewer/" and the key.
QString viewerSettingsKey(const QString& key);

}  // namespace QMR
