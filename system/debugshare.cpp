/*
 * Posts formatted messages into a ring of slots in named shared memory. Attach and Detach count
 * users under the ring lock and map or unmap the block; Attach publishes it through g_block only
 * after the version check. Write takes no lock: it loads g_block, drops the message when that is
 * null or the group's flag is 0, claims a slot by raising the shared counter, fills it and stores
 * the sequence last.
 */
#include "system/debugshare.h"

#include "system/qovlock.h"
#include "system/qovmemory.h"
#include "system/qovresult.h"
#include "system/qovtime.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Leaked on purpose: failures may be logged while statics are destroyed.
QOVLock& RingLock() {
    static QOVLock* lock = new QOVLock;
    return *lock;
}

// Guarded by the ring lock.
int g_attachCount = 0;
QOVDebugShareBlock* g_mapped = nullptr;
std::string* g_testName = nullptr;

// What writers see: set only once the mapped block has proved usable.
std::atomic<QOVDebugShareBlock*> g_block{nullptr};

void CopyBounded(char* dst, size_t capacity, const char* src) {
    size_t i = 0;
    for (; i + 1 < capacity && src[i]; ++i) dst[i] = src[i];
    dst[i] = '\0';
}

}  // namespace

int QOVDebugShare::Attach() {
    QOVAutoLock guard(&RingLock());
    ++g_attachCount;
    if (g_mapped) return QOV_SUCCESS;

    size_t size = kBlockSize;
    bool created = false;
    const char* name = g_testName ? g_testName->c_str() : kName;
    g_mapped = static_cast<QOVDebugShareBlock*>(QOVMemory::AllocateShared(&size, name, &created));
    // The size is passed by address and tested again afterwards, so an object shorter than the
    // block layout is refused before its fields are read.
    if (g_mapped && size >= kBlockSize) {
        QOVDebugShareBlock* block = g_mapped;
        const int32_t version = __atomic_load_n(&block->version, __ATOMIC_ACQUIRE);
        if (version == 0 && created) {
            // Only the process that made the object initialises it: another
            // one meeting version 0 is looking at a ring being set up.
            std::memset(block, 0, kBlockSize);
            // After the memset, group 1 is the only group switched on; messages for the others,
            // group 0 included, are dropped while their flag is 0. The version is stored last,
            // with release order, so a process that reads 100 also sees the cleared block.
            block->groupFlags[1] = 2;
            __atomic_store_n(&block->version, kVersion, __ATOMIC_RELEASE);
        }
        if (version == 0 || version == kVersion) {
            g_block.store(block, std::memory_order_release);
            return QOV_SUCCESS;
        }
    }
    // Takes back the count added above, which unmaps a refused block. Detach locks again while
    // guard is held, so the ring lock has to admit its owner twice.
    Detach();
    return QOV_FAILURE;
}

int QOVDebugShare::Detach() {
    QOVAutoLock guard(&RingLock());
    if (--g_attachCount <= 0) {
        g_attachCount = 0;
        g_block.store(nullptr, std::memory_order_release);
        if (g_mapped) QOVMemory::FreeShared(g_mapped);
        g_mapped = nullptr;
    }
    return QOV_SUCCESS;
}

int QOVDebugShare::SetNameForTesting(const char* name) {
    QOVAutoLock guard(&RingLock());
    if (g_mapped) return QOV_FAILURE;
    delete g_testName;
    g_testName = name ? new std::string(name) : nullptr;
    return QOV_SUCCESS;
}

int64_t QOVDebugShare::GetTimeMicroseconds() {
    const int64_t counter = QOVTime::GetCounter();
    const int64_t frequency = QOVTime::GetCounterFrequency();
    if (frequency == 0) return 0;
    // Whole seconds and remainder are scaled apart, so the full counter is not multiplied by
    // 1000000, which could overflow: counter 25 at frequency 10 gives 2000000 + 500000.
    return (counter / frequency) * 1000000 + ((counter % frequency) * 1000000) / frequency;
}

int QOVDebugShare::Write(int group, int severity, const char* file, int line, const char* format, ...) {
    QOVDebugShareBlock* block = g_block.load(std::memory_order_acquire);
    if (!block) return 0;
    if (group < 0 || group >= kGroupCount) group = 0;
    const uint32_t flag = __atomic_load_n(&block->groupFlags[group], __ATOMIC_RELAXED);
    if (flag == 0) return 0;
    if (severity < 0 || severity > 7) severity = 4;

    const int32_t sequence = __atomic_add_fetch(&block->counter, 1, __ATOMIC_ACQ_REL);
    // The unsigned cast keeps the index in range once the counter wraps to negative values.
    // Sequence 1025 lands in slot 1 and overwrites message 1.
    QOVDebugShareSlot& slot = block->slots[uint32_t(sequence) % kSlotCount];
    slot.group = group;
    slot.groupFlag = int32_t(flag);
    slot.timeMicroseconds = uint64_t(GetTimeMicroseconds());
    CopyBounded(slot.file, sizeof slot.file, file ? file : "unknown");
    slot.line = line;
    slot.severity = severity;

    int stored = 0;
    if (format) {
        va_list args;
        va_start(args, format);
        const int n = vsnprintf(slot.text, sizeof slot.text, format, args);
        va_end(args);
        if (n < 0) {
            slot.text[0] = '\0';
        } else {
            stored = n < int(sizeof slot.text) ? n : int(sizeof slot.text) - 1;
        }
    } else {
        CopyBounded(slot.text, sizeof slot.text, "no message");
        stored = int(std::strlen(slot.text));
    }
    __atomic_store_n(&slot.sequence, sequence, __ATOMIC_RELEASE);
    return stored;
}
