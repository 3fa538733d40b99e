// Questions to the user asked from any thread (the edit engine asks them
// from its work thread), and the one hook through which every such
// question goes.
//
// The application installs a hook that shows the question in the GUI
// thread and blocks the asking thread until the user answers; tests
// install a scripted responder. Without a hook nobody can be asked: the
// question is written to the debug output and the box's default button
// (its first) is the answer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The buttons a question offers.
enum StreamsMessageBoxKind : int {
    kMessageBoxOk = 0,                // OK
    kMessageBoxOkCancel = 1,          // OK, Cancel
    kMessageBoxCancelTryContinue = 2  // Cancel, Try Again, Continue
};

// The button pressed; 0 for none.
enum StreamsMessageBoxAnswer : int {
    kMessageBoxNoAnswer = 0,
    kMessageBoxAnswerOk = 1,
    kMessageBoxAnswerCancel = 2,
    kMessageBoxAnswerTryAgain = 3,
    kMessageBoxAnswerContinue = 4,
};

// Asks one question and answers the button pressed. Called on the asking
// thread; it may block until the user answers. owner: the window the box
// belongs to (0 for none, as from worker threads).
using StreamsMessageBoxHook = std::function<int(int kind, const char* caption, const char* text, intptr_t owner)>;

// Installs the hook for the whole process (an empty one removes it) and
// answers the one it replaces. Safe from any thread; a question already
// being asked finishes with the hook it started with.
StreamsMessageBoxHook StreamsSetMessageBoxHook(StreamsMessageBoxHook hook);

// The answer a question of that kind gets when nobody can be asked: its
// first button (OK, OK, Cancel); 0 for an unknown kind.
int StreamsMessageBoxDefaultAnswer(int kind);

class StreamsMessageBox {
public:
    StreamsMessageBox() = default;
    virtual ~StreamsMessageBox() = default;

    virtual void SetCaption(const char* text);
    virtual void SetText(const char* text);
    virtual void SetOwner(intptr_t window);
    // Asks through the hook. An unknown kind answers 0 and asks nothing; an
    // answer that is not one of the kind's buttons counts as 0.
    virtual int Show(int kind, const char* caption, const char* text, intptr_t owner);
    // Show with the stored caption, text and owner.
    virtual int ShowStored(int kind);

private:
    std::string m_caption;
    std::string m_text;
    intptr_t m_owner = 0;
};
