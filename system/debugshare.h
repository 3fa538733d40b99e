// The shared debug-message ring "QOVDebugShare": a named shared-memory block
// that every process of the system writes its messages into and that an
// outside viewer maps by name and filters by message group.
#pragma once

#include <cstddef>
#include <cstdint>

// One message. The sequence is written last: a reader that finds it equal
// to the counter value it expects knows the slot is complete.
struct QOVDebugShareSlot {
    uint64_t timeMicroseconds;
    int32_t sequence;
    int32_t group;
    int32_t groupFlag;
    int32_t severity;
    int32_t line;
    int32_t reserved;
    char file[256];
    char text[512];
};

// The block as every process sees it (little-endian, 1081608 bytes).
struct QOVDebugShareBlock {
    int32_t version;
    int32_t counter;
    uint8_t reserved[256];
    uint32_t groupFlags[65536];
    QOVDebugShareSlot slots[1024];
};

static_assert(sizeof(QOVDebugShareSlot) == 800, "slot layout");
static_assert(offsetof(QOVDebugShareSlot, file) == 32, "slot layout");
static_assert(offsetof(QOVDebugShareSlot, text) == 288, "slot layout");
static_assert(offsetof(QOVDebugShareBlock, groupFlags) == 264, "block layout");
static_assert(offsetof(QOVDebugShareBlock, slots) == 262408, "block layout");
static_assert(sizeof(QOVDebugShareBlock) == 1081608, "block layout");

class QOVDebugShare {
public:
    static constexpr const char* kName = "QOVDebugShare";
    static constexpr int32_t kVersion = 100;
    static constexpr size_t kBlockSize = sizeof(QOVDebugShareBlock);
    static constexpr int kSlotCount = 1024;
    static constexpr int kGroupCount = 65536;

    // Maps the ring, creating it when it does not exist yet: 2 when the ring
    // is usable afterwards, -2 when it is not. A second call only counts.
    static int Attach();
    // Drops one attachment; the last one unmaps the ring. Answers 2.
    static int Detach();

    // Appends one message without taking a lock: the number of characters
    // stored, 0 when it was dropped (no ring, group switched off, failure).
    // A group outside 0..65535 counts as 0, a severity outside 0..7 as 4.
    static int Write(int group, int severity, const char* file, int line, const char* format, ...)
        __attribute__((format(printf, 5, 6)));

    static int64_t GetTimeMicroseconds();

    // For tests, which must never touch a real ring: the name the next
    // Attach maps (null restores "QOVDebugShare"). -2 while a ring is mapped.
    static int SetNameForTesting(const char* name);
};

// Base-library failures go to group 0 with the failing statement's place.
#define QOV_LOG_FAILURE(severity, ...) \
    QOVDebugShare::Write(0, (severity), __FILE__, __LINE__, __VA_ARGS__)
