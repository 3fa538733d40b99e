/*
 * Decides what each row of a list will be called, where it will be written and whether it may run.
 * The constructor puts mended names into its own copy of the list and records a target path and
 * the first refusal for each row. judgeTimes() follows once the deck's time base is known and can
 * refuse more rows, so the row pickers, which offer only rows without a refusal, give their final
 * answer after it. The static helpers derive the files on disk from a target, for the existence
 * check and for deletion.
 */
#include "mediabin/batchcaptureplan.h"

#include "app/guipaths.h"
#include "engine/editline.h"
#include "system/timecode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

const char QmrBatchCapturePlan::kIncomplete[] = "Incomplete";
const char QmrBatchCapturePlan::kNotATape[] = "Not a tape";
const char QmrBatchCapturePlan::kBadTimecode[] = "Bad timecode";
const char QmrBatchCapturePlan::kBadFileName[] = "Bad file name";
const char QmrBatchCapturePlan::kDuplicateFileName[] = "Duplicate file name";
const char QmrBatchCapturePlan::kSkipped[] = "Skipped";

namespace {

constexpr int kFrameDigits = 8;

QString eventText(StreamsDataEdl& list, int property, int row) {
    StreamsPath text;
    list.QueryTypePathN(property, text, row);
    return QMR::fromStreamsPath(text);
}

int64_t eventValue(StreamsDataEdl& list, int property, int row) {
    // Starts at 0, so a query that sets nothing reads as a flag that is off.
    int64_t value = 0;
    list.QueryType64N(property, value, row);
    return value;
}

bool isGeneratorReel(const QString& tape) {
    // The whole name must match after trimming and upper-casing: " bl " is a generator reel, "BL1"
    // is still a tape.
    const QString reel = tape.trimmed().toUpper();
    return reel == QLatin1String("BL") || reel == QLatin1String("BLK") || reel == QLatin1String("BLACK") ||
           reel == QLatin1String("BARS");
}

bool hasDigit(const QString& text) {
    // A timecode that is empty or holds only separators, such as "--:--:--:--", has no digit and
    // counts as not given.
    for (const QChar c : text)
        if (c.isDigit()) return true;
    return false;
}

// The extension the written name carries, as EditClipPath decides: none
// when the name already ends in it.
QString addedExtension(const QString& name, const QString& extension) {
    if (extension.isEmpty() || name.endsWith(QLatin1Char('.') + extension, Qt::CaseInsensitive)) return QString();
    return extension;
}

// The name up to its last code point.
QString withoutLastCharacter(const QString& name) {
    int cut = name.size() - 1;
    // A surrogate pair is dropped as a whole, since half of one is not a valid character.
    if (cut > 0 && name.at(cut).isLowSurrogate() && name.at(cut - 1).isHighSurrogate()) --cut;
    return name.left(cut);
}

QString prefixOf(const QString& fileName, QString* extension) {
    // Splits at the last dot: "shot.a.mov" gives "shot.a" and "mov". A dot at position 0 does not
    // split, so ".mov" is all prefix.
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0) {
        if (extension) extension->clear();
        return fileName;
    }
    if (extension) *extension = fileName.mid(dot + 1);
    return fileName.left(dot);
}

}  // namespace

QmrBatchCapturePlan::QmrBatchCapturePlan(StreamsDataEdl& list, const QString& captureFolder, const QString& extension,
                                         bool sequence)
    : m_sequence(sequence) {
    m_runList.Copy(&list, &m_runList);
    m_fileSettings.SetTypePath(StreamsDataEdit::ClipName, QMR::toStreamsPath(captureFolder));
    m_fileSettings.SetTypePath(StreamsDataEdit::SecondName, QMR::toStreamsPath(extension));
    int64_t count = 0;
    list.QueryType64(StreamsDataEdl::EventCount, count);
    QSet<QString> targets;
    for (int n = 0; n < count; ++n) {
        Row row;
        row.listName = eventText(list, StreamsDataEdl::ClipName, n);
        row.tape = eventText(list, StreamsDataEdl::Tape, n);
        row.fileName = mendedName(row.listName, extension, sequence);
        // Must precede EditClipPath() below, so that the target is built from the mended name and
        // not from the list's.
        m_runList.SetTypePathN(StreamsDataEdl::ClipName, QMR::toStreamsPath(row.fileName), n);
        // Only the bin's lists name a folder of their own, and only an
        // absolute one: a list from elsewhere must not point the engine at
        // another place.
        if (!QDir::isAbsolutePath(eventText(list, StreamsDataEdl::Text17, n))) {
            m_runList.SetTypePathN(StreamsDataEdl::Text17, StreamsPath(), n);
        }
        if (!row.fileName.isEmpty()) {
            char text[4096] = {};
            EditClipPath(m_runList, n, m_fileSettings).Get(text, sizeof text);
            row.target = QString::fromUtf8(text);
        }
        // The first reason that fits is the one kept: an incomplete row on reel "BL" reads
        // "Incomplete".
        if (eventValue(list, StreamsDataEdl::Flag19, n)) {
            row.refusal = kIncomplete;
        } else if (eventValue(list, StreamsDataEdl::Generator, n) || isGeneratorReel(row.tape)) {
            row.refusal = kNotATape;
        } else if (row.fileName.isEmpty()) {
            row.refusal = kBadFileName;
        } else if (targets.contains(row.target)) {
            row.refusal = kDuplicateFileName;
        }
        // Refused rows claim their target too, so a later row with the same path is a duplicate
        // even when the earlier one will not run.
        if (!row.target.isEmpty()) targets.insert(row.target);
        m_rows.append(row);
    }
}

QString QmrBatchCapturePlan::mendedName(const QString& listName, const QString& extension, bool sequence) {
    // An empty name, or one of dots alone, is given up here instead of becoming underscores; the
    // constructor refuses the row for the empty result.
    if (QString(listName).remove(QLatin1Char('.')).isEmpty()) return QString();
    QString name;
    for (int i = 0; i < listName.size(); ++i) {
        const QChar c = listName.at(i);
        // The dot test looks at the output built so far, so "x...y" becomes "x._.y" and no two
        // dots stand together.
        const bool refused = c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f ||
                             (c == QLatin1Char('.') && (i == 0 || name.endsWith(QLatin1Char('.'))));
        name += refused ? QChar(QLatin1Char('_')) : c;
    }
    // The added extension is worked out afresh each round, because a cut can damage the one the
    // name carried: "clip.mov" cut to "clip.mo" has "mov" added again. Each round shortens the
    // name, so the loop ends, at worst with an empty name.
    while (!name.isEmpty() && !QMR::fileNameProblem(name, addedExtension(name, extension), sequence).isEmpty()) {
        name = withoutLastCharacter(name);
        // A cut that ends on the dot before an extension would be read as
        // the name's own extension; the companions need the prefix too.
        while (name.endsWith(QLatin1Char('.'))) name.chop(1);
    }
    return name;
}

// The first frame must stay at the head of a sequence's list: deleteTarget() skips it with mid(1)
// to get at the companions.
QStringList QmrBatchCapturePlan::filesOfTarget(const QString& target, bool sequence) {
    if (!sequence) return {target};
    const QFileInfo info(target);
    const QString prefix = prefixOf(info.fileName(), nullptr);
    const QString folder = info.path() + QLatin1Char('/');
    return {folder + QMR::sequenceFirstFileName(info.fileName()), folder + prefix + QStringLiteral(".wav"),
            folder + prefix + QStringLiteral(".scc")};
}

QString QmrBatchCapturePlan::writtenPath(const QString& target, bool sequence) {
    if (!sequence) return target;
    const QFileInfo info(target);
    return info.path() + QLatin1Char('/') + QMR::sequenceFirstFileName(info.fileName());
}

// True means that no removal failed, which includes finding nothing to remove. A folder standing
// at a single file's path is left alone and answers false.
bool QmrBatchCapturePlan::deleteTarget(const QString& target, bool sequence) {
    bool gone = true;
    if (!sequence) {
        if (QFileInfo(target).isDir()) return false;
        // exists() follows links and is false for a dangling one, so the link itself is tested as
        // well.
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) gone = QFile::remove(target);
        return gone;
    }
    const QFileInfo info(target);
    QString extension;
    const QString prefix = prefixOf(info.fileName(), &extension);
    QStringList files = QMR::sequenceFrameFiles(info.path(), prefix, kFrameDigits, extension);
    for (const QString& companion : filesOfTarget(target, true).mid(1)) {
        if (QFileInfo(companion).isFile() || QFileInfo(companion).isSymLink()) files << companion;
    }
    // remove() stands before "&& gone" so that one failure does not keep the remaining files from
    // being tried.
    for (const QString& file : files) gone = QFile::remove(file) && gone;
    return gone;
}

// Call this once per plan: it writes the adjusted out back into the run list, and a second pass
// would move it back by another frame.
void QmrBatchCapturePlan::judgeTimes(const QOVTimeBase& deck) {
    for (int n = 0; n < m_rows.size(); ++n) {
        const QString in = eventText(m_runList, StreamsDataEdl::MediaStart, n);
        const QString out = eventText(m_runList, StreamsDataEdl::MediaEnd, n);
        // A semicolon in the in point means drop frame even when the row's flag is off, as in
        // "01:00:00;00".
        const bool dropFrame = eventValue(m_runList, StreamsDataEdl::DropFrame, n) || in.contains(QLatin1Char(';'));
        const int64_t day = EditDayFrames(deck, dropFrame);
        bool good = hasDigit(in) && EditLabelNamesFrame(in.toStdString(), deck, dropFrame);
        // An out without digits skips this block, leaving the row to the in point and
        // ReadEditLineTimes().
        if (good && hasDigit(out)) {
            good = EditLabelNamesFrame(out.toStdString(), deck, dropFrame);
            QOVTimeCode inCode, outCode;
            inCode.SetString(in.toLatin1().constData(), deck, dropFrame);
            outCode.SetString(out.toLatin1().constData(), deck, dropFrame);
            const int64_t inFrame = EditWrapDay(int64_t(inCode.GetCount()), day);
            const int64_t outFrame = EditWrapDay(int64_t(outCode.GetCount()), day);
            // The list's out is the first frame not taken: an out at or
            // behind the in holds no frame, and read the long way round it
            // would be a whole day.
            good = good && EditFramesUntil(inFrame, outFrame, day) > 0;
            if (good) {
                char text[32] = {};
                // The stored out becomes the last frame taken: in 100 and out 110 store 109. An
                // out at frame 0 gives -1, which has to be wrapped into the day before the cast to
                // unsigned.
                QOVTimeCode(uint32_t(EditWrapDay(outFrame - 1, day))).QueryString(text, sizeof text, deck, dropFrame);
                m_runList.SetTypePathN(StreamsDataEdl::MediaEnd, StreamsPath(text), n);
            }
        }
        EditLineTimes times;
        // Read after the rewrite above, so the times seen here include the adjusted out.
        good = good && ReadEditLineTimes(m_runList, n, deck, &times);
        // An earlier refusal is kept, so a duplicate name with a bad timecode still reads
        // "Duplicate file name".
        if (!good && m_rows[n].refusal.isEmpty()) m_rows[n].refusal = kBadTimecode;
    }
}

QList<int> QmrBatchCapturePlan::existingTargets(const QList<int>& rows) const {
    QList<int> existing;
    for (int n : rows) {
        bool exists = false;
        for (const QString& file : filesOfTarget(m_rows.at(n).target, m_sequence)) {
            // One file is enough to list the row, for instance a leftover .wav beside a sequence.
            exists = exists || QFileInfo::exists(file) || QFileInfo(file).isSymLink();
        }
        if (exists) existing << n;
    }
    return existing;
}

QList<int> QmrBatchCapturePlan::tapeRows(int selected) const {
    QList<int> rows;
    if (selected < 0 || selected >= m_rows.size()) return rows;
    // The selected row only names the tape and may itself be refused. Names are compared exactly,
    // so "A1" and "a1" are different tapes.
    const QString tape = m_rows.at(selected).tape;
    for (int n = 0; n < m_rows.size(); ++n) {
        if (m_rows.at(n).tape == tape && m_rows.at(n).refusal.isEmpty()) rows << n;
    }
    return rows;
}

QList<int> QmrBatchCapturePlan::clipRows(int selected) const {
    // Unlike tapeRows(), a refused selection gives an empty list here.
    if (selected < 0 || selected >= m_rows.size() || !m_rows.at(selected).refusal.isEmpty()) return {};
    return {selected};
}

int QmrBatchCapturePlan::nextRow(const QList<int>& done) const {
    // Goes by list order, whatever the tape: with rows 0 and 1 done and row 2 refused, the answer
    // is 3.
    for (int n = 0; n < m_rows.size(); ++n) {
        if (m_rows.at(n).refusal.isEmpty() && !done.contains(n)) return n;
    }
    return -1;
}
