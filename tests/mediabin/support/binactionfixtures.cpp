/*
 * Builds and selects bin items, lists file trees as comparable text, and answers the prompts and
 * options dialogs that bin actions raise. The selection helpers go from the model's top-level
 * items through the view's proxy to its selection model. PromptScript and OptionsAnswer work by
 * being alive: one installs itself as the prompt responder, the other polls for a modal dialog,
 * and both must exist before the action that asks. Their destructors end that.
 */
#include "tests/mediabin/support/binactionfixtures.h"

#include "app/widgets/qmrtimecodeedit.h"
#include "app/widgets/qovcombobox.h"
#include "app/widgets/qovwidgets.h"
#include "mediabin/batchcaptureoptions.h"
#include "mediabin/binitem.h"
#include "mediabin/binmodel.h"
#include "mediabin/binpanel.h"
#include "mediabin/binview.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

namespace binactions {

// Makes 24 values, so positions run from 0 to 23 (kSequence). The texts are written last: {kTape,
// "A1"} sets values[8], and an entry for 0 or 1 would replace the path or name.
QVariantMap itemRecord(const QString& path, std::initializer_list<std::pair<int, QString>> texts) {
    QVariantList values;
    for (int i = 0; i < 24; ++i) values.append(QVariant());
    values[0] = path;
    values[1] = QFileInfo(path).fileName();
    for (const auto& [position, text] : texts) values[position] = text;
    return {{QStringLiteral("column_data"), values}};
}

void drainProbes() {
    QmrBrowserModel::waitForProbes(60000);
    QCoreApplication::processEvents();
    // A second pass takes events that handlers posted during the first.
    QCoreApplication::processEvents();
}

void selectPaths(QmrBrowser& bin, const QStringList& paths) {
    QItemSelectionModel* selection = bin.view()->selectionModel();
    selection->clearSelection();
    QmrBrowserItem* root = bin.model()->root();
    for (QmrBrowserItem* item : root->children()) {
        if (!paths.contains(item->text(QmrBrowserItem::Path))) continue;
        // The selection model works on the proxy's indexes, so the source model's index has to be
        // mapped first.
        const QModelIndex index = bin.view()->mapFromSource(bin.model()->indexForItem(item));
        selection->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

void selectAllItems(QmrBrowser& bin) {
    QStringList paths;
    for (QmrBrowserItem* item : bin.model()->root()->children()) paths << item->text(QmrBrowserItem::Path);
    selectPaths(bin, paths);
}

void clearModifiers() {
    // QTest's events are spontaneous: the toolkit takes its modifier state
    // from those.
    QWidget target;
    QTest::keyClick(&target, Qt::Key_Shift, Qt::NoModifier);
}

// Root must come without a trailing slash, since one character after it is cut off: under "/a/b",
// "/a/b/reel/x.wav" is listed as "reel/x.wav".
QStringList treeListing(const QString& root) {
    QStringList lines;
    QDirIterator entries(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        struct stat info {};
        // Uses lstat so that a link is described itself and not its target; an entry that can't be
        // read is left out.
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0) continue;
        const char* kind = S_ISLNK(info.st_mode) ? "link" : S_ISDIR(info.st_mode) ? "folder" : "file";
        // A folder's size and time change with its entries: its presence is
        // what counts.
        const bool folder = S_ISDIR(info.st_mode);
        lines << QStringLiteral("%1  %2  %3  %4.%5")
                     .arg(path.mid(root.size() + 1), QLatin1String(kind))
                     .arg(folder ? 0 : qint64(info.st_size))
                     .arg(folder ? 0 : qint64(info.st_mtim.tv_sec))
                     .arg(folder ? 0 : qint64(info.st_mtim.tv_nsec));
    }
    // The iterator promises no order, and two listings can only be compared when sorted.
    lines.sort();
    return lines;
}

QStringList pathsOf(const QStringList& listing) {
    QStringList paths;
    // Fields are parted by two spaces, so the single space in "room tone.wav" stays in the path.
    for (const QString& line : listing) paths << line.section(QStringLiteral("  "), 0, 0);
    return paths;
}

// The responder captures this object, so the destructor has to replace it before the object goes.
PromptScript::PromptScript(QMap<QString, QMessageBox::StandardButton> answers) : m_answers(std::move(answers)) {
    QmrPrompt::setResponder([this](const QmrPrompt::Question& question) {
        asked << question;
        return m_answers.value(question.title, QMessageBox::Ok);
    });
}

PromptScript::~PromptScript() { QmrPrompt::setResponder(&QmrPrompt::nonDestructiveAnswer); }

QStringList PromptScript::titles() const {
    QStringList titles;
    for (const QmrPrompt::Question& question : asked) titles << question.title;
    return titles;
}

QmrPrompt::Question PromptScript::question(const QString& title) const {
    for (const QmrPrompt::Question& question : asked)
        if (question.title == title) return question;
    return {};
}

struct OptionsAnswer::Private {
    QTimer poll;
};

// A modal dialog blocks the caller in its own event loop, where this timer still fires. Polling
// goes on after an answer, so later dialogs are answered and counted too.
OptionsAnswer::OptionsAnswer(int handleFrames, bool offlineOnly, bool cancel) : d(new Private) {
    d->poll.setInterval(5);
    QObject::connect(&d->poll, &QTimer::timeout, [this, handleFrames, offlineOnly, cancel] {
        auto* options = qobject_cast<QmrBatchCaptureOptions*>(QApplication::activeModalWidget());
        if (!options || !options->isVisible()) return;
        ++answered;
        if (cancel) {
            options->close();
            return;
        }
        if (offlineOnly) options->captureChoiceBox()->setCurrentIndex(1);
        // At 0 the handles box and field are left as the dialog set them.
        if (handleFrames > 0) {
            options->addHandlesCheckBox()->setChecked(true);
            options->handleField()->setText(options->handleField()->timecodeOfFrame(handleFrames));
        }
        // Clicked last, once the choices are in place.
        options->continueButton()->click();
    });
    d->poll.start();
}

// Destroys the timer too, so no later tick can reach this object.
OptionsAnswer::~OptionsAnswer() { delete d; }

}  // namespace binactions
