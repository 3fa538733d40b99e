/*
 * Turns the naming fields into clip names, works out what a plus button changes, and checks the
 * capture path for space and for names already in use. clipBaseName joins the parts;
 * findUniqueFileName runs it on each candidate before looking at the disk. plusButtonChanges looks
 * up a rule table and counts on through advanceField. Results are returned to the caller, and no
 * field is changed here.
 */
#include "app/capture/clipnaming.h"

#include "app/guipaths.h"
#include "app/uistrings.h"

#include <QRegularExpression>

#include <limits>

namespace QMR {

const char kOutOfDiskSpaceReason[] = "error:ran out of disk space";
const char kNoUniqueFileName[] = "no unique file name";

namespace {

// Equals Qt::Checked; a use value of 1 (partially checked) leaves the part out.
constexpr int kChecked = 2;
constexpr char kSeparator[] = "_";
constexpr char kFirstTake[] = "01";
constexpr char kFirstReel[] = "001";
constexpr double kStopBelowGigabytes = 1.0;
// The candidate and the candidate with one to four "_" appended.
constexpr int kUniqueNameTries = 5;

QString defaultFileName() {
    return uiStrings[QStringLiteral("capture_default_file_name")];
}

// Used for emptiness tests only: the names themselves keep their spaces. Tabs are not removed.
QString withoutBlanks(const QString& text) {
    QString t = text;
    return t.remove(QLatin1Char(' '));
}

// A single ASCII letter after the given one; Z wraps to A, z to a.
QChar nextLetter(QChar letter, bool* wrapped) {
    const char c = char(letter.unicode());
    *wrapped = c == 'z' || c == 'Z';
    if (c == 'z') return QLatin1Char('a');
    if (c == 'Z') return QLatin1Char('A');
    return QChar(letter.unicode() + 1);
}

bool isAsciiLetter(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// What a plus button does to one part.
enum class Step { Advance, Set };

struct PlusStep {
    ClipNamePart part;
    Step step;
    const char* text;  // for Set
};

struct PlusButtonRule {
    ClipNamePart button;
    bool ctrl;
    PlusStep steps[2];
};

// Fills the second slot of one-step rules: a Set step with a null text is skipped by
// plusButtonChanges.
constexpr PlusStep kNoStep = {ClipNamePart::Take, Step::Set, nullptr};

constexpr ClipNamePart kFile = ClipNamePart::FileName;
constexpr ClipNamePart kReel = ClipNamePart::Reel;
constexpr ClipNamePart kScene = ClipNamePart::Scene;
constexpr ClipNamePart kTake = ClipNamePart::Take;

// One row for each button with and without Ctrl. Changing the file name, reel or scene also puts
// the take back to "01". The order of the steps is the order of the returned changes.
const PlusButtonRule kPlusButtonRules[] = {
    {kFile, false, {{kFile, Step::Advance, nullptr}, {kTake, Step::Set, kFirstTake}}},
    // The default name stands for the text; resolved from the dictionary.
    {kFile, true, {{kFile, Step::Set, ""}, {kTake, Step::Set, kFirstTake}}},
    {kReel, false, {{kTake, Step::Set, kFirstTake}, {kReel, Step::Advance, nullptr}}},
    {kReel, true, {{kReel, Step::Set, kFirstReel}, {kTake, Step::Set, kFirstTake}}},
    {kScene, false, {{kTake, Step::Set, kFirstTake}, {kScene, Step::Advance, nullptr}}},
    {kScene, true, {{kScene, Step::Set, ""}, {kTake, Step::Set, kFirstTake}}},
    {kTake, false, {{kTake, Step::Advance, nullptr}, kNoStep}},
    {kTake, true, {{kTake, Step::Set, ""}, kNoStep}},
};

// The reference points into fields and is good only as long as that record lives.
const QString& fieldText(const ClipNameFields& fields, ClipNamePart part) {
    switch (part) {
    case ClipNamePart::FileName: return fields.fileName;
    case ClipNamePart::Reel: return fields.reel;
    case ClipNamePart::Scene: return fields.scene;
    case ClipNamePart::Take: break;
    }
    return fields.take;
}

}  // namespace

// With file name "clip", reel "001", a blank scene and take "02", all in use, the result is
// "clip_001_02", or "clip_001_02_" for a sequence. The override counts only while the file name is
// in use.
QString clipBaseName(const ClipNameFields& fields, bool isSequence, const QString* fileNameOverride) {
    QString name;
    if (fields.useFileName == kChecked) name += fileNameOverride ? *fileNameOverride : fields.fileName;
    const struct {
        const QString& text;
        int use;
    } parts[] = {{fields.reel, fields.useReel}, {fields.scene, fields.useScene}, {fields.take, fields.useTake}};
    for (const auto& part : parts) {
        if (part.use != kChecked || withoutBlanks(part.text).isEmpty()) continue;
        // No separator goes in front of the first part that shows, so a name without a file name
        // does not start with "_".
        if (!withoutBlanks(name).isEmpty()) name += QLatin1String(kSeparator);
        name += part.text;
    }
    // Keeps the name's own last digits apart from any number put after the base.
    if (isSequence && !name.isEmpty() && name.back().unicode() >= '0' && name.back().unicode() <= '9') {
        name += QLatin1String(kSeparator);
    }
    if (withoutBlanks(name).isEmpty()) name.prepend(defaultFileName());
    return name;
}

QString clipFileName(const QString& baseName, const QString& extension) {
    return baseName + QLatin1Char('.') + extension;
}

QString sequenceFolder(const QString& capturePath, const QString& baseName, bool isSequence) {
    if (!isSequence) return QString();
    QString folder = capturePath;
    return toNativeSeparators(folder, true) + baseName;
}

// Keeps the width through zero padding: "009" gives "010", while "99" grows to "100". Returns
// false and leaves out untouched when the number does not fit an int or is already the largest
// one.
bool incrementDigits(const QString& digits, QString& out) {
    bool ok = false;
    const int n = digits.toInt(&ok, 10);
    if (!ok || n == std::numeric_limits<int>::max()) return false;
    out = QStringLiteral("%1").arg(n + 1, digits.size(), 10, QLatin1Char('0'));
    return true;
}

// The first matching form wins: blank gives "1", "sc9" gives "sc10", "12a" gives "12b", "b" gives
// "c", and other text such as "intro" gives "intro1".
QString advanceField(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return QStringLiteral("1");

    static const QRegularExpression trailingDigits(QStringLiteral("([0-9]+)$"));
    const QRegularExpressionMatch number = trailingDigits.match(text);
    if (number.hasMatch()) {
        QString next;
        // A number that cannot be counted on leaves the whole field as it was.
        if (!incrementDigits(number.captured(1), next)) return text;
        return text.left(number.capturedStart(1)) + next;
    }

    static const QRegularExpression digitsAndLetter(QStringLiteral("^([0-9]+)([a-zA-Z])$"));
    const QRegularExpressionMatch lettered = digitsAndLetter.match(trimmed);
    if (lettered.hasMatch()) {
        bool wrapped = false;
        const QChar letter = nextLetter(lettered.captured(2).at(0), &wrapped);
        QString digits = lettered.captured(1);
        // Only a wrapped letter carries into the digits: "09z" becomes "10a", "09b" becomes "09c".
        if (wrapped && !incrementDigits(lettered.captured(1), digits)) return text;
        return digits + letter;
    }

    if (trimmed.size() == 1 && isAsciiLetter(trimmed.at(0))) {
        bool wrapped = false;
        return QString(nextLetter(trimmed.at(0), &wrapped));
    }
    return text + QLatin1Char('1');
}

// Each new text is worked out from the fields as passed in, so one step never sees another's
// result. A plain click on the reel button with reel "001" returns take "01", then reel "002".
QList<FieldChange> plusButtonChanges(ClipNamePart button, bool ctrl, const ClipNameFields& fields) {
    QList<FieldChange> changes;
    for (const PlusButtonRule& rule : kPlusButtonRules) {
        if (rule.button != button || rule.ctrl != ctrl) continue;
        for (const PlusStep& step : rule.steps) {
            if (!step.text && step.step == Step::Set) continue;
            QString text;
            if (step.step == Step::Advance) {
                text = advanceField(fieldText(fields, step.part));
            } else if (step.part == ClipNamePart::FileName) {
                text = defaultFileName();
            } else {
                text = QLatin1String(step.text);
            }
            changes.append({step.part, text});
        }
    }
    return changes;
}

FreeSpaceCheck checkFreeSpace(const QString& capturePath) {
    FreeSpaceCheck check;
    double freeGB = 0;
    double totalGB = 0;
    if (capturePath.isEmpty() || !diskSpaceAtPath(capturePath, freeGB, totalGB)) return check;
    check.label = QStringLiteral("%1 GB free at capture path").arg(freeGB, 0, 'f', 1);
    // Compares the unrounded figure: 0.96 GB is labelled "1.0 GB" and still asks for a stop, while
    // exactly 1.0 does not.
    check.stop = freeGB < kStopBelowGigabytes;
    return check;
}

UniqueFileName findUniqueFileName(const ClipNameFields& fields, const QString& candidate, bool isSequence,
                                  const QString& extension, const QString& capturePath) {
    UniqueFileName result;
    // The candidate is checked alone first, then again below as part of the full name with its
    // extension.
    result.problem = fileNameProblem(candidate);
    if (!result.problem.isEmpty()) return result;
    QString tried = candidate;
    // For "clip" the tries run from "clip" and "clip_" up to "clip____". An unusable full name
    // ends the search at once instead of moving on to the next try.
    for (int i = 0; i < kUniqueNameTries; ++i, tried += QLatin1String(kSeparator)) {
        const QString base = clipBaseName(fields, isSequence, &tried);
        result.problem = fileNameProblem(base, extension, isSequence);
        if (!result.problem.isEmpty()) return result;
        if (!captureTargetExists(capturePath, sequenceFolder(capturePath, base, isSequence),
                                 clipFileName(base, extension))) {
            // Hands back the text for the file name field, not the joined clip name; problem is
            // empty at this point.
            result.fileName = tried;
            return result;
        }
    }
    result.problem = QLatin1String(kNoUniqueFileName);
    return result;
}

}  // namespace QMR
