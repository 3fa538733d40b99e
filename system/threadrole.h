// What a thread is for, and so how much of the machine it may take while
// a capture wants it.
//
// A capture loses frames when the threads that move them (the card's
// reading thread, the engines' threads, the writer) wait for a core. Those
// keep the priority they were started with. Everything that works for
// someone else gives way to them: it runs, but a frame-moving thread that
// wakes takes the core from it. Only lowering is asked for, so no
// privilege is needed; a thread once lowered stays lowered (an ordinary
// user cannot raise it back), so a role is set only on a thread that keeps
// that role for its whole life.
#pragma once

enum class QOVThreadRole {
    // Answers others while they wait for it: the scripting server's
    // workers, the deck-status worker. Lower weight, but it still wakes at
    // once, so a client's answer is not held back by an idle machine.
    kServes,
    // Work nobody waits for from one moment to the next: the bin's probes
    // and thumbnails. Lower weight, never preempts on waking (SCHED_BATCH),
    // and its disk reads queue behind everyone else's.
    kBackground,
};

// Gives the calling thread its role. False when the system refused a step
// (the others are still taken); a thread that runs at its old priority is
// no reason for its caller to fail.
bool QOVSetCurrentThreadRole(QOVThreadRole role);
