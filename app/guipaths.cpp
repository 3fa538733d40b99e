/*
 * Converts path texts between Qt and the framework, derives the file names of image sequences, and
 * answers questions about capture targets and disk space. The two sequence-name functions share
 * one search for the extension dot, so they agree on where the frame number stands. Names are
 * checked as text alone, while the target, frame and disk-space functions ask the file system at
 * each call. Nothing here creates or changes a file.
 */
#include "app/guipaths.h"

#include "system/osutil.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <cstring>
#include <string>

namespace QMR {

namespace {

constexpr QChar kSeparator = QLatin1Char('/');
constexpr char kFirstSequenceNumber[] = "00000000";
constexpr int kGigabytes = 3;
// The longest file name the file systems here take, in bytes.
constexpr int kMaxFileNameBytes = 255;

// The index of the extension dot as the framework finds it, or -1.
int extensionDot(const QString& name) {
    const std::wstring wide = name.toStdWString();
    size_t index = 0;
    if (!StreamsPath::FindExtensionDot(wide.c_str(), &index)) return -1;
    // Index in wide characters (code points); the QString counts UTF-16
    // units, so count back from the end, where the extension is.
    const std::wstring extension = wide.substr(index);
    // With an emoji before "a.dpx" the dot has wide index 2, but the QString has 7 units; 7 less
    // the 4 of ".dpx" gives 3, the position that insert() and remove() need.
    return name.size() - QString::fromStdWString(extension).size();
}

}  // namespace

// Changes the caller's string in place and returns that same string, so pass a copy where the
// original must stay as it is.
QString& toNativeSeparators(QString& path, bool appendSeparator) {
    if (appendSeparator && !path.isEmpty() && !path.endsWith(kSeparator)) path += kSeparator;
    return path;
}

QString& toForwardSlashes(QString& path, bool appendSeparator) {
    if (appendSeparator && !path.endsWith(kSeparator)) path += kSeparator;
    return path;
}

QString currentFolder() {
    return QDir::currentPath();
}

QString documentFolderUrl() {
    QString folder = currentFolder();
    return QUrl::fromLocalFile(toForwardSlashes(folder, true)).toString();
}

QString fromStreamsPath(const StreamsPath& path) {
    return QString::fromWCharArray(path.GetWide(), int(path.GetLength()));
}

void setStreamsPath(const QString& text, StreamsPath& path) {
    path.SetWide(text.toStdWString().c_str());
}

StreamsPath toStreamsPath(const QString& text) {
    StreamsPath path;
    setStreamsPath(text, path);
    return path;
}

bool isImageSequenceFile(const QString& path) {
    static const QRegularExpression sequence(QStringLiteral("(\\.dpx+$)|(\\.bmp+$)|(\\.tga+$)|(\\.png+$)"));
    return sequence.match(path).hasMatch();
}

QString sequenceFirstFileName(const QString& name) {
    const int dot = extensionDot(name);
    if (dot < 0) return name;
    QString first = name;
    return first.insert(dot, QLatin1String(kFirstSequenceNumber));
}

QString withoutSequenceNumber(const QString& name) {
    const int dot = extensionDot(name);
    if (dot < 0) return name;
    // Walks back over ASCII digits only: "take2_00000012.dpx" becomes "take2_.dpx". Digits of the
    // name that touch the number go too, so "take200000012.dpx" becomes "take.dpx", and a name of
    // digits alone leaves just the extension.
    int start = dot;
    while (start > 0 && name.at(start - 1).isDigit() && name.at(start - 1).unicode() < 128) --start;
    QString stripped = name;
    return stripped.remove(start, dot - start);
}

bool captureTargetExists(const QString& capturePath, const QString& sequencePath, const QString& fileName) {
    if (!sequencePath.isEmpty()) {
        // A folder that does not exist lists no entries and so counts as free. Hidden entries and
        // broken links count as content, and fileName plays no part.
        return !QDir(sequencePath).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                    .isEmpty();
    }
    // A copy, since the helper appends in place. An empty capture path gets no "/", which would
    // otherwise move the lookup to the root; the name is then taken relative to the current
    // folder.
    QString folder = capturePath;
    return QFileInfo::exists(toNativeSeparators(folder, !folder.isEmpty()) + fileName);
}

QString fileNameProblem(const QString& name, const QString& extension, bool sequence) {
    if (name.contains(QLatin1Char('/'))) return QStringLiteral("a name may not hold \"/\"");
    if (name.contains(QLatin1Char('\\'))) return QStringLiteral("a name may not hold \"\\\"");
    if (name.contains(QLatin1String(".."))) return QStringLiteral("a name may not hold \"..\"");
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return QStringLiteral("a name may not hold control characters");
    }
    if (name == QLatin1String(".")) return QStringLiteral("\".\" is not a name");
    // The limit is in bytes, so "é" counts as two. A sequence with extension "dpx" spends 1 + 3 +
    // 8 bytes beside the name, which leaves 243 for it.
    int bytes = name.toUtf8().size();
    if (!extension.isEmpty()) bytes += 1 + extension.toUtf8().size();
    if (sequence) bytes += int(sizeof(kFirstSequenceNumber)) - 1;
    if (bytes > kMaxFileNameBytes) {
        return QStringLiteral("the name is %1 bytes long, more than %2").arg(bytes).arg(kMaxFileNameBytes);
    }
    return QString();
}

bool diskSpaceAtPath(const QString& path, double& freeGB, double& totalGB) {
    double freeSpace = 0;
    double totalSpace = 0;
    // Filled through locals so that a failure leaves the caller's values alone.
    if (!QOVGetDiskSpace(QFile::encodeName(path).constData(), &freeSpace, &totalSpace, kGigabytes)) return false;
    freeGB = freeSpace;
    totalGB = totalSpace;
    return true;
}

// A null source gives an empty string. With capacity 4, "abcdef" becomes "abc"; the cut counts
// bytes and can split a UTF-8 character.
char* copyText(char* destination, const char* source, size_t capacity) {
    if (capacity == 0) return destination;
    const size_t length = source ? strnlen(source, capacity - 1) : 0;
    if (length) std::memcpy(destination, source, length);
    destination[length] = '\0';
    return destination;
}

// Prefix "shot_", 8 digits and "dpx" give the pattern ^shot_[0-9]{8}\.dpx$. Because the digit
// count is fixed, sorting by name is also sorting by frame number.
QStringList sequenceFrameFiles(const QString& folder, const QString& prefix, int digits, const QString& extension) {
    // One arg() with every text, so a "%" in the prefix is never a marker.
    const QRegularExpression frame(QStringLiteral("^%1[0-9]{%2}\\.%3$")
                                       .arg(QRegularExpression::escape(prefix), QString::number(digits),
                                            QRegularExpression::escape(extension)));
    QStringList frames;
    const QDir dir(folder);
    // System: a link whose target is gone is still a frame of the take.
    for (const QFileInfo& entry :
         dir.entryInfoList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        // isDir() follows links, so a link to a folder needs the second test to stay in the list.
        if (entry.isDir() && !entry.isSymLink()) continue;
        if (frame.match(entry.fileName()).hasMatch()) frames << entry.filePath();
    }
    return frames;
}

}  // namespace QMR
