/*
 * Hands out run numbers and forwards calls to their targets under one mutex, so calls for
 * different runs wait for one another.
 */
#include "mediabin/batchcapturecallback.h"

#include <map>
#include <mutex>

namespace {

std::mutex& tableLock() {
    static std::mutex lock;
    return lock;
}

std::map<int64_t, QmrBatchCaptureTarget*>& table() {
    static std::map<int64_t, QmrBatchCaptureTarget*> runs;
    return runs;
}

int64_t lastRun = 0;

}  // namespace

namespace QMR {

int64_t registerBatchCapture(QmrBatchCaptureTarget* target) {
    std::lock_guard<std::mutex> hold(tableLock());
    // Numbers only grow, so a late call cannot reach a newer target.
    const int64_t run = ++lastRun;
    table()[run] = target;
    return run;
}

void unregisterBatchCapture(int64_t run) {
    std::lock_guard<std::mutex> hold(tableLock());
    table().erase(run);
}

int64_t batchCaptureCallback(int64_t message, int64_t run) {
    std::lock_guard<std::mutex> hold(tableLock());
    const auto found = table().find(run);
    if (found == table().end()) return -1;
    // The mutex is not recursive: a target must not register or unregister from inside this call.
    return found->second->captureCallback(message);
}

}  // namespace QMR
