// How the next capture is named: the clip name built from a file name, a
// reel (shown as "Tape"), a scene and a take, each in the name only while
// its box is checked; the plus buttons that count a part on; the free-space
// check of the capture folder; and the search for a name no capture holds
// yet. Plain functions of texts, so that the capture setup page only wires
// its fields to them.
#pragma once

#include <QList>
#include <QString>

namespace QMR {

enum class ClipNamePart { FileName, Reel, Scene, Take };

struct ClipNameFields {
    QString fileName;
    QString reel;
    QString scene;
    QString take;
    // Check states: only 2 (checked) puts the part in the name.
    int useFileName = 0;
    int useReel = 0;
    int useScene = 0;
    int useTake = 0;
};

// The name without path or extension. Parts are joined by "_" (a part of
// blanks adds nothing); a sequence name that ends in a digit gets a "_",
// so the frame numbers do not run into it; a name of nothing but blanks
// gets the default file name ("untitled") in front. fileNameOverride, when
// given, stands for the file-name field.
QString clipBaseName(const ClipNameFields& fields, bool isSequence, const QString* fileNameOverride = nullptr);
// The base name, "." and the extension.
QString clipFileName(const QString& baseName, const QString& extension);
// The folder of a sequence capture: the capture path (as stored, with its
// separator) and the base name; empty for a type of one file.
QString sequenceFolder(const QString& capturePath, const QString& baseName, bool isSequence);

// The run of ASCII digits plus one, zero-padded to the run's length (never
// cut when it grows). False, out untouched, when the run is not a number
// whose successor fits a signed 32-bit integer.
bool incrementDigits(const QString& digits, QString& out);
// What a plus button makes of a field: blank becomes "1", a trailing
// number counts on (take9 -> take10, 001 -> 002), digits and one letter
// count the letter with carry (12z -> 13a), a single letter the letter
// without carry (z -> a), anything else gets "1" appended. A number that
// cannot count on leaves the text as it is.
QString advanceField(const QString& text);

// The texts a plus button sets, in the order it sets them; with Ctrl it
// resets instead of counting on.
struct FieldChange {
    ClipNamePart part;
    QString text;
};
QList<FieldChange> plusButtonChanges(ClipNamePart button, bool ctrl, const ClipNameFields& fields);

// The free-space label of a capture path and whether a running capture
// must stop ("error:ran out of disk space" below 1 GB). No path, or a
// query that fails (a passing network error), shows nothing and stops
// nothing.
struct FreeSpaceCheck {
    QString label;
    bool stop = false;
};
FreeSpaceCheck checkFreeSpace(const QString& capturePath);
extern const char kOutOfDiskSpaceReason[];

// The first of the candidate and the candidate with one to four "_"
// appended whose capture target does not exist yet (for a sequence, whose
// folder holds nothing). problem: why the candidate cannot be used (a
// name fileNameProblem refuses, or "no unique file name"); empty when
// fileName holds the name to use.
struct UniqueFileName {
    QString fileName;
    QString problem;
};
UniqueFileName findUniqueFileName(const ClipNameFields& fields, const QString& candidate, bool isSequence,
                                  const QString& extension, const QString& capturePath);
extern const char kNoUniqueFileName[];

}  // namespace QMR
