// The prompt interface: questions inside an unattended scope, and worker
// threads' questions through the framework's hook, answered on the GUI
// thread or cancelled.
#include "app/services/prompt.h"
#include "streams/core/messagebox.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Runs the GUI thread's events until done or the time is up.
bool spinUntil(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// Restores the main's responder after a test that sets its own.
class Prompt : public testing::Test {
protected:
    void TearDown() override { QmrPrompt::setResponder(&QmrPrompt::nonDestructiveAnswer); }
};

}  // namespace

TEST_F(Prompt, UnattendedAnswersCancelShowsNothingAndKeepsTheText) {
    int shown = 0;
    QmrPrompt::setResponder([&](const QmrPrompt::Question&) {
        ++shown;
        return QMessageBox::Ok;
    });
    QmrPrompt::Unattended unattended;
    EXPECT_EQ(QmrPrompt::ask(nullptr, QMessageBox::Question, "File Already Exists", "Do you wish to overwrite this file?",
                             QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok),
              QMessageBox::Cancel);
    EXPECT_EQ(QmrPrompt::ask(nullptr, QMessageBox::Question, "Stop", "Stop the capture?", QMessageBox::Yes | QMessageBox::No),
              QMessageBox::No);
    QmrPrompt::FileRequest request;
    request.caption = "Open Bin";
    EXPECT_TRUE(QmrPrompt::chooseFile(nullptr, request).isEmpty());
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(unattended.texts(),
              QStringList({"Do you wish to overwrite this file?", "Stop the capture?", "Open Bin"}));
}

TEST_F(Prompt, AWorkersQuestionIsAnsweredOnTheGuiThread) {
    std::atomic<bool> onGui{false};
    QString asked;
    QmrPrompt::setResponder([&](const QmrPrompt::Question& question) {
        onGui = QThread::currentThread() == QCoreApplication::instance()->thread();
        asked = question.title + "|" + question.text;
        return QMessageBox::Ok;
    });
    std::atomic<int> answer{-1};
    std::thread worker([&] {
        StreamsMessageBox box;
        answer = box.Show(kMessageBoxOkCancel, "Device Notification", "Device is local", 0);
    });
    EXPECT_TRUE(spinUntil([&] { return answer.load() != -1; }));
    worker.join();
    EXPECT_EQ(answer.load(), kMessageBoxAnswerOk);
    EXPECT_TRUE(onGui.load());
    EXPECT_EQ(asked, "Device Notification|Device is local");
}

TEST_F(Prompt, CancellingAnswersAWaitingWorkerAndRefusesNewOnes) {
    std::atomic<int> answer{-1};
    std::thread worker([&] {
        StreamsMessageBox box;
        answer = box.Show(kMessageBoxOkCancel, "Device Notification", "Device is local", 0);
    });
    // The GUI thread does not run its events: the question waits.
    QElapsedTimer timer;
    timer.start();
    while (QmrPrompt::pendingWorkerQuestions() == 0 && timer.elapsed() < 5000) QThread::msleep(2);
    ASSERT_EQ(QmrPrompt::pendingWorkerQuestions(), 1);
    {
        QmrPrompt::WorkerQuestionsRefused refused;
        worker.join();
        EXPECT_EQ(answer.load(), kMessageBoxAnswerCancel);
        StreamsMessageBox again;
        std::atomic<int> second{-1};
        std::thread late([&] { second = again.Show(kMessageBoxOkCancel, "Device Notification", "again", 0); });
        late.join();
        EXPECT_EQ(second.load(), kMessageBoxAnswerCancel);
    }
    // The queued call of the cancelled question finds it answered.
    QCoreApplication::processEvents();
    EXPECT_EQ(QmrPrompt::pendingWorkerQuestions(), 0);
}

// Qt's own file dialog (no desktop names a platform theme) opened where the
// request says: a folder that is not there (a fresh home's Documents) opens
// the nearest folder above it, and never proposes the missing folder's name
// as the file's.
TEST(PromptFileDialog, AMissingFolderOpensItsNearestParentWithAnEmptyName) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString there = QDir(home.path()).absolutePath();
    const struct {
        QmrPrompt::FileKind kind;
        const char* kindName;
        QString folder;
    } cases[] = {
        {QmrPrompt::kSaveFile, "save", there + "/Documents"},
        {QmrPrompt::kOpenFile, "open", there + "/Documents/Bins"},
        {QmrPrompt::kFolder, "folder", there + "/Documents"},
        {QmrPrompt::kSaveFile, "save in an existing folder", there},
    };
    QmrPrompt::setFileResponder(nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kindName);
        QString nameField = "not seen";
        QString directory;
        QTimer::singleShot(0, [&] {
            // The dialog is modal once its own loop runs.
            QTimer* poll = new QTimer;
            QObject::connect(poll, &QTimer::timeout, [&, poll] {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                if (!dialog) return;
                poll->deleteLater();
                if (auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit")) nameField = edit->text();
                directory = dialog->directory().absolutePath();
                dialog->reject();
            });
            poll->start(10);
        });
        QmrPrompt::FileRequest request;
        request.kind = c.kind;
        request.caption = "Choose";
        request.folder = c.folder;
        EXPECT_EQ(QmrPrompt::chooseFile(nullptr, request), QString());
        EXPECT_EQ(nameField, QString());
        EXPECT_EQ(directory, there);
    }
    // The main's responder again.
    QmrPrompt::setFileResponder([](const QmrPrompt::FileRequest&) { return QString(); });
}
