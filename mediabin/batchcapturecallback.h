// The table through which the edit engine's work thread reaches a batch
// capture dialog. The engine is handed a run number, never the dialog's
// address: a call for a number no longer in the table (the dialog has
// gone) answers -1, and the dialog leaves the table under the same lock the
// call holds, so it is never destroyed while a call runs into it.
#pragma once

#include <cstdint>

class QmrBatchCaptureTarget {
public:
    virtual ~QmrBatchCaptureTarget() = default;
    // Runs on the engine's thread, under the table's lock.
    virtual int64_t captureCallback(int64_t message) = 0;
};

namespace QMR {

// A new run number (never 0) for the target.
int64_t registerBatchCapture(QmrBatchCaptureTarget* target);
// After it returns no call reaches the target.
void unregisterBatchCapture(int64_t run);
// EngineEditCallback: the target's answer, or -1 for an unknown run.
int64_t batchCaptureCallback(int64_t message, int64_t run);

}  // namespace QMR
