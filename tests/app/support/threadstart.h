// Starting a worker's thread before anything is queued to it.
//
// Qt creates a thread's event dispatcher (an eventfd under glib) on that
// thread and hands it to other threads through its own futex locks, which
// ThreadSanitizer does not see: the first event posted to a thread just
// started reads as a race on the descriptor. Waiting here until the thread
// has emitted started(), through an atomic ThreadSanitizer sees, orders the
// dispatcher's creation before any post.
#pragma once

class QThread;

namespace apptest {

// Starts the thread and returns once it runs its event loop's set-up.
void StartThreadAndWait(QThread& thread);

}  // namespace apptest
