// Start-up's steps as the tests can take them (the application object is
// the test main's): the names, the worker questions at the end of the
// event loop, and Ctrl+C and kill closing the window.
#include "app/services/prompt.h"
#include "app/window/startup.h"
#include "streams/core/messagebox.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

namespace {

TEST(Startup, NamesAddressTheSettingsStore) {
    QMR::setApplicationNames();
    EXPECT_EQ(QCoreApplication::organizationName(), "QOV");
    EXPECT_EQ(QCoreApplication::applicationName(), "Merrow");
    EXPECT_EQ(QCoreApplication::organizationDomain(), "example.com");
}

TEST(Startup, AWorkersQuestionPendingAtTheEndTakesItsDefaultAnswer) {
    // As when the event loop ended while the question waited for it.
    std::atomic<int> answer{-1};
    std::thread worker([&] {
        StreamsMessageBox box;
        answer = box.Show(kMessageBoxOkCancel, "Device Notification", "Deck is not ready", 0);
    });
    QElapsedTimer timer;
    timer.start();
    while (QmrPrompt::pendingWorkerQuestions() == 0 && timer.elapsed() < 5000) QThread::msleep(2);
    ASSERT_EQ(QmrPrompt::pendingWorkerQuestions(), 1);
    timer.restart();
    QMR::endWorkerQuestions();
    worker.join();
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_EQ(answer.load(), kMessageBoxAnswerCancel);
    // A question after the end is answered at once, with nobody asked.
    std::thread late([&] {
        StreamsMessageBox box;
        answer = box.Show(kMessageBoxOkCancel, "Device Notification", "again", 0);
    });
    late.join();
    EXPECT_EQ(answer.load(), StreamsMessageBoxDefaultAnswer(kMessageBoxOkCancel));
    QCoreApplication::processEvents();
    QMR::startWorkerQuestions();
}

// A window that records how it was closed.
class ClosingWidget : public QWidget {
public:
    int closes = 0;
    int asked = 0;

protected:
    void closeEvent(QCloseEvent* event) override {
        ++closes;
        // Nobody may be asked: the question takes its non-destructive answer.
        QmrPrompt::setResponder([this](const QmrPrompt::Question&) {
            ++asked;
            return QMessageBox::Ok;
        });
        QmrPrompt::ask(this, QMessageBox::Question, "Close", "Really?", QMessageBox::Ok | QMessageBox::Cancel);
        QmrPrompt::setResponder(&QmrPrompt::nonDestructiveAnswer);
        QWidget::closeEvent(event);
    }
};

TEST(Startup, ASignalClosesTheWindowAndTheSecondTakesTheDefaultAction) {
    for (int signal : {SIGINT, SIGTERM}) {
        ClosingWidget window;
        window.show();
        {
            QMR::SignalClose signalClose(&window);
            ASSERT_TRUE(signalClose.ok());
            signalClose.start();
            // One at a time.
            const QMR::SignalClose second(&window);
            EXPECT_FALSE(second.ok());
            std::raise(signal);
            QElapsedTimer timer;
            timer.start();
            while (window.isVisible() && timer.elapsed() < 5000) QCoreApplication::processEvents();
            EXPECT_FALSE(window.isVisible()) << signal;
            EXPECT_EQ(window.closes, 1);
            EXPECT_EQ(window.asked, 0);
            // The handler went with the first signal.
            struct sigaction now = {};
            sigaction(signal, nullptr, &now);
            EXPECT_EQ(now.sa_handler, SIG_DFL) << signal;
        }
        // Gone with the object: what was there before is back.
        struct sigaction now = {};
        sigaction(signal, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL);
    }
}

}  // namespace
