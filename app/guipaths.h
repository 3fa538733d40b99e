// Paths, sequence names and capture targets the GUI classes and the bin
// share. On this system "/" is the only separator: "\" is a file-name
// character, so the separator helpers leave every character in place.
#pragma once

#include "streams/values/path.h"

#include <QString>
#include <QStringList>

#include <cstddef>

namespace QMR {

// Appends "/" to a non-empty path that lacks it, when asked.
QString& toNativeSeparators(QString& path, bool appendSeparator = false);
// Appends "/" when asked and missing (an empty path becomes "/").
QString& toForwardSlashes(QString& path, bool appendSeparator = false);

QString currentFolder();
// The current folder as a file URL ending in "/", ready for a document
// name to be appended.
QString documentFolderUrl();

QString fromStreamsPath(const StreamsPath& path);
void setStreamsPath(const QString& text, StreamsPath& path);
StreamsPath toStreamsPath(const QString& text);

// Ends in ".dpx", ".bmp", ".tga" or ".png" (case-sensitive).
bool isImageSequenceFile(const QString& path);
// The name of a sequence's first file: "00000000" before the extension
// dot (the last "." of the file name, where the clip node numbers its
// files); a name without an extension comes back unchanged.
QString sequenceFirstFileName(const QString& name);
// The name without the digits right before the extension dot: the bin
// groups a sequence's files under it.
QString withoutSequenceNumber(const QString& name);

// A sequence folder exists as a target once it holds one entry; else the
// file in the capture folder.
bool captureTargetExists(const QString& capturePath, const QString& sequencePath, const QString& fileName);

// Why a name cannot be a file or folder name of a capture, or empty when
// it can: no "/", "\\", ".." or control character (U+0000 to U+001F,
// U+007F), not "." alone (as a sequence folder "." and ".." would be the
// capture folder and its parent), and at most 255 bytes of UTF-8 together
// with its extension, for a sequence with the eight-digit frame number the
// clip node inserts before it. Every other character is legal here. A name
// is never mended: callers use it as given or refuse it with this reason.
QString fileNameProblem(const QString& name, const QString& extension = QString(), bool sequence = false);

// The frames of an image sequence in folder: the files and links named
// exactly prefix, `digits` decimal digits, "." and extension, sorted by
// name; other entries are not listed.
QStringList sequenceFrameFiles(const QString& folder, const QString& prefix, int digits, const QString& extension);

// Free and total gigabytes of the volume that holds path; false, outputs
// untouched, when the question fails.
bool diskSpaceAtPath(const QString& path, double& freeGB, double& totalGB);

// Copies at most capacity - 1 bytes and terminates; nothing for a capacity
// of 0. Answers the destination.
char* copyText(char* destination, const char* source, size_t capacity);

}  // namespace QMR
