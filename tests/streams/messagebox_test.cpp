// Questions asked from worker threads go through the one message-box hook:
// a scripted responder answers them here, as the GUI will in the
// application; without a hook the default button answers.
#include "streams/core/messagebox.h"

#include <atomic>
#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Answers questions from a script and keeps what it was asked.
class ScriptedResponder {
public:
    // The texts are copied into strings because the hook receives bare pointers, and a record is
    // read back after Show has returned.
    struct Question {
        int kind;
        std::string caption;
        std::string text;
        intptr_t owner;
    };

    // The hook captures this, so the responder must stay at one address and outlive each question
    // it may be asked. It is installed in the body, once the mutex, script and record are already
    // constructed and a question from another thread could be served.
    explicit ScriptedResponder(std::deque<int> answers) : m_answers(std::move(answers)) {
        m_previous = StreamsSetMessageBoxHook(
            [this](int kind, const char* caption, const char* text, intptr_t owner) {
                // The hook runs on the thread that called Show, while the test thread may read the
                // record, so script and record share one lock.
                std::lock_guard<std::mutex> lock(m_mutex);
                m_asked.push_back({kind, caption, text, owner});
                // Calling front() on an empty deque is undefined, so a question beyond the script
                // is still recorded but gets 0.
                if (m_answers.empty()) return 0;
                const int answer = m_answers.front();
                m_answers.pop_front();
                return answer;
            });
    }
    // Puts back the hook found at construction. Nested responders therefore have to end in reverse
    // order, or a hook of a destroyed one would be reinstalled.
    ~ScriptedResponder() { StreamsSetMessageBoxHook(m_previous); }

    // Returns a copy made under the lock, so the caller can go through it while further questions
    // arrive.
    std::vector<Question> Asked() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_asked;
    }

private:
    std::mutex m_mutex;
    std::deque<int> m_answers;
    std::vector<Question> m_asked;
    StreamsMessageBoxHook m_previous;
};

TEST(MessageBox, TheThreeKindsThroughTheResponder) {
    struct Case {
        int kind;
        int pressed;
        int answer;
    };
    const Case cases[] = {
        {kMessageBoxOk, kMessageBoxAnswerOk, kMessageBoxAnswerOk},
        {kMessageBoxOkCancel, kMessageBoxAnswerCancel, kMessageBoxAnswerCancel},
        {kMessageBoxOkCancel, kMessageBoxAnswerOk, kMessageBoxAnswerOk},
        {kMessageBoxCancelTryContinue, kMessageBoxAnswerTryAgain, kMessageBoxAnswerTryAgain},
        {kMessageBoxCancelTryContinue, kMessageBoxAnswerContinue, kMessageBoxAnswerContinue},
        {kMessageBoxCancelTryContinue, kMessageBoxAnswerCancel, kMessageBoxAnswerCancel},
        // A button the box does not have is no answer.
        {kMessageBoxOk, kMessageBoxAnswerCancel, kMessageBoxNoAnswer},
        {kMessageBoxOkCancel, kMessageBoxAnswerContinue, kMessageBoxNoAnswer},
        {kMessageBoxCancelTryContinue, kMessageBoxAnswerOk, kMessageBoxNoAnswer},
    };
    for (const Case& c : cases) {
        // A fresh responder for each row holds one answer and an empty record, so the count of one
        // below belongs to this row alone.
        ScriptedResponder responder({c.pressed});
        StreamsMessageBox box;
        int answer = -1;
        // Asked from a worker thread, as the edit engine does.
        std::thread worker([&] { answer = box.Show(c.kind, "Device Notification", "Deck not ready", 0); });
        // The join also orders the worker's write to answer before the read below, which is why a
        // plain int is enough.
        worker.join();
        EXPECT_EQ(answer, c.answer) << c.kind << " " << c.pressed;
        const auto asked = responder.Asked();
        // Asserted rather than expected, since the lines below index the first element.
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].kind, c.kind);
        EXPECT_EQ(asked[0].caption, "Device Notification");
        EXPECT_EQ(asked[0].text, "Deck not ready");
    }
}

TEST(MessageBox, StoredTextsAndUnknownKinds) {
    // Two answers serve four calls: kinds 3 and -1 must return without reaching the hook. If
    // either did, it would use up the OK meant for the last call, and the record would hold more
    // than two questions.
    ScriptedResponder responder({kMessageBoxAnswerCancel, kMessageBoxAnswerOk});
    StreamsMessageBox box;
    box.SetCaption("Device Notification");
    box.SetText("Insert a tape");
    box.SetOwner(0x1234);
    EXPECT_EQ(box.ShowStored(kMessageBoxOkCancel), kMessageBoxAnswerCancel);
    EXPECT_EQ(box.Show(3, "x", "y", 0), kMessageBoxNoAnswer) << "asks nothing";
    EXPECT_EQ(box.Show(-1, "x", "y", 0), kMessageBoxNoAnswer);
    // Null texts must reach the hook as empty strings, because the responder builds std::string
    // from them.
    EXPECT_EQ(box.Show(kMessageBoxOk, nullptr, nullptr, 0), kMessageBoxAnswerOk);
    const auto asked = responder.Asked();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].caption, "Device Notification");
    EXPECT_EQ(asked[0].text, "Insert a tape");
    EXPECT_EQ(asked[0].owner, 0x1234);
    EXPECT_EQ(asked[1].caption, "");
}

TEST(MessageBox, WithoutAHookTheDefaultButtonAnswers) {
    // Clears whatever hook was installed and keeps it, so that the last line can restore it.
    const StreamsMessageBoxHook none = StreamsSetMessageBoxHook(nullptr);
    StreamsMessageBox box;
    EXPECT_EQ(box.Show(kMessageBoxOk, "Notice", "Done", 0), kMessageBoxAnswerOk);
    EXPECT_EQ(box.Show(kMessageBoxOkCancel, "Device Notification", "Continue?", 0), kMessageBoxAnswerOk);
    // With nobody to ask, this kind falls back to Cancel, whereas the two kinds above fall back to
    // OK.
    EXPECT_EQ(box.Show(kMessageBoxCancelTryContinue, "Error", "Retry?", 0), kMessageBoxAnswerCancel);
    EXPECT_EQ(box.Show(7, "Error", "Retry?", 0), kMessageBoxNoAnswer);
    StreamsSetMessageBoxHook(none);
}

TEST(MessageBox, ReplacingTheHookWhileAQuestionIsOpen) {
    // The responder that took a question answers it even if the hook is
    // replaced meanwhile.
    std::mutex gate;
    // Locked before the hook exists, so the first responder is sure to block until the test lets
    // it go.
    gate.lock();
    std::atomic<bool> taken{false};
    StreamsSetMessageBoxHook([&](int, const char*, const char*, intptr_t) {
        // Set before waiting on the gate. In the other order the loop below would never end, since
        // the gate opens only after that loop.
        taken = true;
        std::lock_guard<std::mutex> wait(gate);
        return int(kMessageBoxAnswerTryAgain);
    });
    StreamsMessageBox box;
    int answer = 0;
    std::thread worker([&] { answer = box.Show(kMessageBoxCancelTryContinue, "Error", "Retry?", 0); });
    // Replaced only once the first responder holds the question (a loaded
    // machine may start the worker late).
    while (!taken.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // This call has to return while the first hook is still blocked, because the gate is opened
    // only afterwards. If replacing waited for running hooks, the test would deadlock.
    StreamsSetMessageBoxHook([](int, const char*, const char*, intptr_t) { return int(kMessageBoxAnswerCancel); });
    gate.unlock();
    worker.join();
    EXPECT_EQ(answer, kMessageBoxAnswerTryAgain);
    // The replacement takes effect for the next question, which gets Cancel instead of Try Again.
    EXPECT_EQ(box.Show(kMessageBoxCancelTryContinue, "Error", "Retry?", 0), kMessageBoxAnswerCancel);
    StreamsSetMessageBoxHook(nullptr);
}

}  // namespace
