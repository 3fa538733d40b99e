/*
 * Puts each question to the first taker present: the innermost Unattended scope, then an installed
 * responder, then a real Qt dialog. A worker's question comes in through askFromWorker, which
 * lists a PendingQuestion, posts a call to the GUI thread and sleeps until the entry is done. Both
 * that call and cancelWorkerQuestions can finish an entry, and the first to do so under
 * s_pendingLock decides the answer. WorkerQuestionsRefused uses the same lock to turn new
 * questions away while it lives.
 */
#include "app/services/prompt.h"

#include "streams/core/messagebox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDebug>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// GUI thread only.
QmrPrompt::Responder s_responder;
QmrPrompt::FileResponder s_fileResponder;
QmrPrompt::FilesResponder s_filesResponder;
// Used as a stack: the scope at the back is the newest, and it alone records the text.
std::vector<QmrPrompt::Unattended*> s_unattended;
// Set only while a worker question's box is in exec, so that a cancel arriving through the box's
// own event loop can close it.
QPointer<QMessageBox> s_workerBox;

// One worker's question waiting for the GUI thread.
struct PendingQuestion {
    QmrPrompt::Question question;
    // Goes from false to true once; from then on answer no longer changes.
    bool done = false;
    QMessageBox::StandardButton answer = QMessageBox::Cancel;
};

// Guards the list, every entry's done and answer, and the refusal count.
std::mutex s_pendingLock;
// Shared by the waiting workers, hence notify_all: each one woken checks its own entry and sleeps
// on if that is not done.
std::condition_variable s_answered;
std::vector<std::shared_ptr<PendingQuestion>> s_pending;
// A count rather than a flag, so overlapping refusals hold until the last one ends.
int s_refusals = 0;

bool onGuiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// The first answer stands. When a cancel has closed the box, the answer ask returns afterwards
// comes through here too and is dropped.
void complete(const std::shared_ptr<PendingQuestion>& pending, QMessageBox::StandardButton answer) {
    {
        std::lock_guard<std::mutex> lock(s_pendingLock);
        if (!pending->done) {
            pending->done = true;
            pending->answer = answer;
        }
    }
    s_answered.notify_all();
}

// The framework's buttons and answers as the toolkit's.
struct WorkerButtons {
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
};

WorkerButtons buttonsOf(int kind) {
    switch (kind) {
        case kMessageBoxOkCancel:
            return {QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok};
        case kMessageBoxCancelTryContinue:
            return {QMessageBox::Cancel | QMessageBox::Retry | QMessageBox::Ignore, QMessageBox::Cancel};
        default:
            return {QMessageBox::Ok, QMessageBox::Ok};
    }
}

// Covers the buttons buttonsOf can offer; a responder answering with another one, such as Yes,
// yields kMessageBoxNoAnswer.
int answerOf(QMessageBox::StandardButton button) {
    switch (button) {
        case QMessageBox::Ok:
            return kMessageBoxAnswerOk;
        case QMessageBox::Cancel:
            return kMessageBoxAnswerCancel;
        case QMessageBox::Retry:
            return kMessageBoxAnswerTryAgain;
        case QMessageBox::Ignore:
            return kMessageBoxAnswerContinue;
        default:
            return kMessageBoxNoAnswer;
    }
}

// The folder a file dialog opens in: the request's own, or when that is
// not there (a fresh home has no Documents folder) the nearest folder above
// it that is. Qt's own dialog takes a path that is no folder for a file
// name to propose, and would show the missing folder's name in its name
// field.
QString existingFolder(const QString& folder) {
    if (folder.isEmpty()) return folder;
    QFileInfo info(folder);
    while (!info.isDir()) {
        const QString parent = info.absolutePath();
        // At the root the parent is the path itself; without this test a root that is no folder,
        // such as an absent drive, would keep the loop going forever.
        if (parent == info.absoluteFilePath()) return QString();
        info = QFileInfo(parent);
    }
    return info.absoluteFilePath();
}

QString fileText(const QmrPrompt::FileRequest& request) {
    return QStringLiteral("%1 (%2)").arg(request.caption, request.folder);
}

}  // namespace

// Cancel and No come before the question's default, since a default may be the button that goes
// ahead. With none of these the lowest button bit wins: Save | Discard without a default gives
// Save (0x800 before 0x800000).
QMessageBox::StandardButton QmrPrompt::nonDestructiveAnswer(const Question& question) {
    if (question.buttons & QMessageBox::Cancel) return QMessageBox::Cancel;
    if (question.buttons & QMessageBox::No) return QMessageBox::No;
    if (question.defaultButton != QMessageBox::NoButton) return question.defaultButton;
    for (int bit = QMessageBox::FirstButton; bit <= QMessageBox::LastButton; bit <<= 1) {
        if (question.buttons & bit) return QMessageBox::StandardButton(bit);
    }
    return QMessageBox::NoButton;
}

QMessageBox::StandardButton QmrPrompt::ask(QWidget* parent, const Question& question) {
    if (!s_unattended.empty()) {
        const QString text = question.title.isEmpty() ? question.text : question.title + ": " + question.text;
        qDebug().noquote() << "QmrPrompt (unattended):" << text;
        s_unattended.back()->m_texts << question.text;
        return nonDestructiveAnswer(question);
    }
    if (s_responder) return s_responder(question);
    QMessageBox box(question.icon, question.title, question.text, question.buttons, parent);
    if (question.defaultButton != QMessageBox::NoButton) box.setDefaultButton(question.defaultButton);
    if (!question.informativeText.isEmpty()) box.setInformativeText(question.informativeText);
    if (!question.detailedText.isEmpty()) box.setDetailedText(question.detailedText);
    for (auto it = question.buttonTexts.begin(); it != question.buttonTexts.end(); ++it) {
        // Null when the question has a text for a button it does not show; that text is ignored.
        if (QAbstractButton* button = box.button(it.key())) button->setText(it.value());
    }
    if (question.fromWorker) s_workerBox = &box;
    const int pressed = box.exec();
    if (question.fromWorker) s_workerBox = nullptr;
    const QMessageBox::StandardButton answer = QMessageBox::StandardButton(pressed);
    // A result that is not among the question's buttons becomes Cancel. An OK-only box closed by
    // cancelWorkerQuestions, for example, ends with Cancel, which it never offered.
    return (question.buttons & answer) ? answer : QMessageBox::Cancel;
}

QMessageBox::StandardButton QmrPrompt::ask(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                           const QString& text, QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton) {
    Question question;
    question.icon = icon;
    question.title = title;
    question.text = text;
    question.buttons = buttons;
    question.defaultButton = defaultButton;
    return ask(parent, question);
}

QString QmrPrompt::chooseFile(QWidget* parent, const FileRequest& request) {
    if (!s_unattended.empty()) {
        qDebug().noquote() << "QmrPrompt (unattended):" << fileText(request);
        s_unattended.back()->m_texts << request.caption;
        return QString();
    }
    if (s_fileResponder) return s_fileResponder(request);
    switch (request.kind) {
        case kSaveFile:
            return QFileDialog::getSaveFileName(parent, request.caption, existingFolder(request.folder), request.filter);
        case kFolder:
            return QFileDialog::getExistingDirectory(parent, request.caption, existingFolder(request.folder),
                                                     QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
        // Also takes kOpenFiles, which here yields a single path.
        default:
            return QFileDialog::getOpenFileName(parent, request.caption, existingFolder(request.folder), request.filter);
    }
}

QStringList QmrPrompt::chooseFiles(QWidget* parent, const FileRequest& request) {
    if (!s_unattended.empty()) {
        qDebug().noquote() << "QmrPrompt (unattended):" << fileText(request);
        s_unattended.back()->m_texts << request.caption;
        return QStringList();
    }
    if (s_filesResponder) return s_filesResponder(request);
    if (s_fileResponder) {
        const QString path = s_fileResponder(request);
        // An empty path means nothing was chosen, so it must become an empty list and not a list
        // holding one empty string.
        return path.isEmpty() ? QStringList() : QStringList{path};
    }
    return QFileDialog::getOpenFileNames(parent, request.caption, existingFolder(request.folder), request.filter);
}

void QmrPrompt::setResponder(Responder responder) { s_responder = std::move(responder); }

void QmrPrompt::setFileResponder(FileResponder responder) { s_fileResponder = std::move(responder); }

void QmrPrompt::setFilesResponder(FilesResponder responder) { s_filesResponder = std::move(responder); }

void QmrPrompt::installWorkerHook() {
    StreamsSetMessageBoxHook([](int kind, const char* caption, const char* text, intptr_t) {
        return askFromWorker(kind, caption, text);
    });
}

void QmrPrompt::removeWorkerHook() { StreamsSetMessageBoxHook(StreamsMessageBoxHook()); }

int QmrPrompt::askFromWorker(int kind, const char* caption, const char* text) {
    Question question;
    question.icon = QMessageBox::Warning;
    question.title = QString::fromUtf8(caption ? caption : "");
    question.text = QString::fromUtf8(text ? text : "");
    const WorkerButtons buttons = buttonsOf(kind);
    question.buttons = buttons.buttons;
    question.defaultButton = buttons.defaultButton;
    if (kind == kMessageBoxCancelTryContinue) {
        question.buttonTexts[QMessageBox::Retry] = QStringLiteral("Try Again");
        question.buttonTexts[QMessageBox::Ignore] = QStringLiteral("Continue");
    }
    question.fromWorker = true;
    // The GUI thread has to ask directly: if it queued the call and waited, the call could never
    // run.
    if (onGuiThread()) return answerOf(ask(nullptr, question));
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        qDebug().noquote() << "QmrPrompt (no application):" << question.text;
        return StreamsMessageBoxDefaultAnswer(kind);
    }

    auto pending = std::make_shared<PendingQuestion>();
    pending->question = question;
    {
        std::lock_guard<std::mutex> lock(s_pendingLock);
        // Tested under the same hold that adds the entry. A question therefore either sees the
        // refusal or is already listed when WorkerQuestionsRefused cancels the waiting ones.
        if (s_refusals > 0) return kMessageBoxAnswerCancel;
        s_pending.push_back(pending);
    }
    // The call owns a share of the entry because it may run after a cancel has already let the
    // worker return.
    QMetaObject::invokeMethod(
        app,
        [pending] {
            {
                std::lock_guard<std::mutex> lock(s_pendingLock);
                // A question cancelled before its turn is never shown.
                if (pending->done) return;
            }
            // The lock is released by now: the box may stay open for long, and meanwhile other
            // workers and cancelWorkerQuestions need it.
            complete(pending, ask(nullptr, pending->question));
        },
        Qt::QueuedConnection);

    std::unique_lock<std::mutex> lock(s_pendingLock);
    s_answered.wait(lock, [&] { return pending->done; });
    // The asking worker removes its own entry, with the lock held again after the wait. Until it
    // wakes, an answered entry stays listed.
    for (auto it = s_pending.begin(); it != s_pending.end(); ++it) {
        if (*it == pending) {
            s_pending.erase(it);
            break;
        }
    }
    return answerOf(pending->answer);
}

void QmrPrompt::cancelWorkerQuestions() {
    {
        std::lock_guard<std::mutex> lock(s_pendingLock);
        for (const auto& pending : s_pending) {
            if (!pending->done) {
                pending->done = true;
                pending->answer = QMessageBox::Cancel;
            }
        }
    }
    s_answered.notify_all();
    // Ends the box's exec. The entry is already done, so a button pressed at the same moment no
    // longer counts.
    if (s_workerBox) s_workerBox->done(QMessageBox::Cancel);
}

int QmrPrompt::pendingWorkerQuestions() {
    std::lock_guard<std::mutex> lock(s_pendingLock);
    int waiting = 0;
    // Entries already answered but not yet removed by their worker are left out.
    for (const auto& pending : s_pending) waiting += pending->done ? 0 : 1;
    return waiting;
}

QmrPrompt::WorkerQuestionsRefused::WorkerQuestionsRefused() {
    {
        std::lock_guard<std::mutex> lock(s_pendingLock);
        // Raised before the cancel: in the opposite order, a question arriving between the two
        // steps would be listed and left waiting.
        ++s_refusals;
    }
    cancelWorkerQuestions();
}

QmrPrompt::WorkerQuestionsRefused::~WorkerQuestionsRefused() {
    std::lock_guard<std::mutex> lock(s_pendingLock);
    --s_refusals;
}

QmrPrompt::Unattended::Unattended() { s_unattended.push_back(this); }

QmrPrompt::Unattended::~Unattended() {
    // Looks for this scope instead of popping the back, so scopes may end in any order.
    for (auto it = s_unattended.begin(); it != s_unattended.end(); ++it) {
        if (*it == this) {
            s_unattended.erase(it);
            break;
        }
    }
}
