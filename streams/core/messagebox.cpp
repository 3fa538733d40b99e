/*
 * Passes questions to one process-wide hook and filters the replies. Show takes its own reference
 * to the hook under the mutex, calls it unlocked and checks the answer against the kind's buttons.
 * StreamsSetMessageBoxHook swaps that shared pointer under the same mutex, while an object's
 * stored caption, text and owner have no lock.
 */
#include "streams/core/messagebox.h"

#include "system/debugprint.h"

#include <memory>
#include <mutex>

namespace {

// A function-local static is built on first use, so static initialisers elsewhere can already
// install a hook.
std::mutex& HookMutex() {
    static std::mutex mutex;
    return mutex;
}

// Held by pointer so that replacing the hook never touches one a question
// is still using.
std::shared_ptr<const StreamsMessageBoxHook>& Hook() {
    static std::shared_ptr<const StreamsMessageBoxHook> hook;
    return hook;
}

bool Offers(int kind, int answer) {
    switch (kind) {
    case kMessageBoxOk: return answer == kMessageBoxAnswerOk;
    case kMessageBoxOkCancel: return answer == kMessageBoxAnswerOk || answer == kMessageBoxAnswerCancel;
    case kMessageBoxCancelTryContinue:
        return answer == kMessageBoxAnswerCancel || answer == kMessageBoxAnswerTryAgain ||
               answer == kMessageBoxAnswerContinue;
    default: return false;
    }
}

}  // namespace

StreamsMessageBoxHook StreamsSetMessageBoxHook(StreamsMessageBoxHook hook) {
    std::shared_ptr<const StreamsMessageBoxHook> next;
    if (hook) next = std::make_shared<const StreamsMessageBoxHook>(std::move(hook));
    std::shared_ptr<const StreamsMessageBoxHook> previous;
    {
        std::lock_guard<std::mutex> lock(HookMutex());
        // Keeps the old hook alive past the swap, so its destructor cannot run under the lock.
        previous = Hook();
        Hook() = std::move(next);
    }
    return previous ? *previous : StreamsMessageBoxHook();
}

int StreamsMessageBoxDefaultAnswer(int kind) {
    switch (kind) {
    case kMessageBoxOk:
    case kMessageBoxOkCancel: return kMessageBoxAnswerOk;
    case kMessageBoxCancelTryContinue: return kMessageBoxAnswerCancel;
    default: return kMessageBoxNoAnswer;
    }
}

void StreamsMessageBox::SetCaption(const char* text) { m_caption = text ? text : ""; }

void StreamsMessageBox::SetText(const char* text) { m_text = text ? text : ""; }

void StreamsMessageBox::SetOwner(intptr_t window) { m_owner = window; }

int StreamsMessageBox::Show(int kind, const char* caption, const char* text, intptr_t owner) {
    if (kind != kMessageBoxOk && kind != kMessageBoxOkCancel && kind != kMessageBoxCancelTryContinue) {
        return kMessageBoxNoAnswer;
    }
    if (!caption) caption = "";
    if (!text) text = "";
    std::shared_ptr<const StreamsMessageBoxHook> hook;
    {
        // The lock covers only the pointer copy: held during the call, it would block other
        // questions until the user answers, and deadlock a hook that installs another.
        std::lock_guard<std::mutex> lock(HookMutex());
        hook = Hook();
    }
    if (!hook) {
        const int answer = StreamsMessageBoxDefaultAnswer(kind);
        QOVDebugPrint("Message box \"%s\": %s (no one to ask; answered %d)", caption, text, answer);
        return answer;
    }
    const int answer = (*hook)(kind, caption, text, owner);
    // For example, a reply of 2 (Cancel) to kMessageBoxOk becomes 0.
    return Offers(kind, answer) ? answer : kMessageBoxNoAnswer;
}

// The hook receives pointers into the members, so the setters must not run until it returns.
int StreamsMessageBox::ShowStored(int kind) { return Show(kind, m_caption.c_str(), m_text.c_str(), m_owner); }
