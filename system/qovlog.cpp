/*
 * Flips a process-wide atomic flag to true; later constructions leave it set.
 */
#include "system/qovlog.h"

#include <atomic>

namespace {
std::atomic<bool> g_logInitialised{false};
}

QOVLog::QOVLog() {
    bool expected = false;
    g_logInitialised.compare_exchange_strong(expected, true);
}
