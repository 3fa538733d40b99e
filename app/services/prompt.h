// The one place through which the GUI asks the user anything: every modal
// question and every file dialog. By default a QMessageBox or QFileDialog;
// tests install a responder that records and answers.
//
// Worker threads ask through the framework's message-box hook
// (StreamsSetMessageBoxHook), which installWorkerHook points here: the
// question is handed to the GUI thread and the worker waits until it is
// answered or cancelled (cancelWorkerQuestions). The worker never holds the
// GUI thread: whoever must join a worker that may be asking first cancels
// its questions and keeps new ones refused (WorkerQuestionsRefused) while it
// waits.
//
// While an Unattended scope lives on the GUI thread nothing is shown: each
// question takes its non-destructive answer (Cancel, else No, else its
// default) and each file dialog none; the texts go to the debug output and
// the scope's texts().
//
// Threads: ask and chooseFile on the GUI thread; the worker hook on any.
#pragma once

#include <QMap>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

class QmrPrompt {
public:
    struct Question {
        QMessageBox::Icon icon = QMessageBox::Question;
        QString title;
        QString text;
        // Shown under the text, and behind the box's "Show Details..." button.
        QString informativeText;
        QString detailedText;
        QMessageBox::StandardButtons buttons = QMessageBox::Ok;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        // Texts that replace a standard button's own ("Overwrite").
        QMap<QMessageBox::StandardButton, QString> buttonTexts;
        // Asked by a worker thread through the framework's hook.
        bool fromWorker = false;
    };

    enum FileKind : int { kOpenFile = 0, kSaveFile = 1, kFolder = 2, kOpenFiles = 3 };
    struct FileRequest {
        FileKind kind = kOpenFile;
        QString caption;
        QString folder;
        QString filter;
    };

    using Responder = std::function<QMessageBox::StandardButton(const Question&)>;
    using FileResponder = std::function<QString(const FileRequest&)>;
    using FilesResponder = std::function<QStringList(const FileRequest&)>;

    // Asks and answers the button pressed (QMessageBox::Cancel when the box
    // was closed or cancelled).
    static QMessageBox::StandardButton ask(QWidget* parent, const Question& question);
    static QMessageBox::StandardButton ask(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                           const QString& text, QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    // The chosen path; empty when the user chose none.
    static QString chooseFile(QWidget* parent, const FileRequest& request);
    // The chosen paths of a multi-file open dialog (kOpenFiles), in the
    // order chosen; empty when none. Without a files responder a file
    // responder's one answer stands for the list.
    static QStringList chooseFiles(QWidget* parent, const FileRequest& request);

    // Empty restores the real dialogs.
    static void setResponder(Responder responder);
    static void setFileResponder(FileResponder responder);
    static void setFilesResponder(FilesResponder responder);

    // The answer a question takes when nobody is asked.
    static QMessageBox::StandardButton nonDestructiveAnswer(const Question& question);

    static void installWorkerHook();
    static void removeWorkerHook();
    // GUI thread: every worker question not yet answered is answered
    // Cancel, and a worker question's box on screen is closed.
    static void cancelWorkerQuestions();
    // Worker questions waiting or shown at this moment.
    static int pendingWorkerQuestions();

    // While one lives, worker questions are cancelled as they arrive; its
    // construction cancels those already waiting.
    class WorkerQuestionsRefused {
    public:
        WorkerQuestionsRefused();
        ~WorkerQuestionsRefused();
        WorkerQuestionsRefused(const WorkerQuestionsRefused&) = delete;
        WorkerQuestionsRefused& operator=(const WorkerQuestionsRefused&) = delete;
    };

    class Unattended {
    public:
        Unattended();
        ~Unattended();
        Unattended(const Unattended&) = delete;
        Unattended& operator=(const Unattended&) = delete;
        // The texts of the questions and file dialogs it answered.
        QStringList texts() const { return m_texts; }

    private:
        friend class QmrPrompt;
        QStringList m_texts;
    };

private:
    QmrPrompt() = delete;
    // The framework's hook: a worker's question, on the asking thread.
    static int askFromWorker(int kind, const char* caption, const char* text);
};
