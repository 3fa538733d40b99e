// The command record every request to a deck channel travels in, and the
// record a channel keeps its status in. Its layout is fixed: other modules
// build and read it byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kBQWCommandTag = 0xfa250200u;
constexpr int32_t kBQWCommandSize = 1116;
constexpr size_t kBQWTextAreaSize = 1040;

struct BQWCommand {
    int32_t header[6];
    uint32_t tag;
    int32_t size;
    int32_t reserved;
    int32_t Operation;
    uint32_t flags;
    int32_t speed;
    int32_t Param1;
    int32_t Param2;
    int32_t Param3;
    // The value number of a value command; in a status copy the low 32 bits
    // of the core's clock at the last good timecode read.
    int32_t ValueCommand;
    int32_t Value1;
    int32_t Value2;
    int32_t Value3;
    char text[kBQWTextAreaSize];
};

static_assert(sizeof(BQWCommand) == 1116, "record size");
static_assert(offsetof(BQWCommand, tag) == 24, "tag offset");
static_assert(offsetof(BQWCommand, size) == 28, "size offset");
static_assert(offsetof(BQWCommand, reserved) == 32, "reserved offset");
static_assert(offsetof(BQWCommand, Operation) == 36, "Operation offset");
static_assert(offsetof(BQWCommand, flags) == 40, "flags offset");
static_assert(offsetof(BQWCommand, speed) == 44, "speed offset");
static_assert(offsetof(BQWCommand, Param1) == 48, "Param1 offset");
static_assert(offsetof(BQWCommand, ValueCommand) == 60, "ValueCommand offset");
static_assert(offsetof(BQWCommand, Value1) == 64, "Value1 offset");
static_assert(offsetof(BQWCommand, Value3) == 72, "Value3 offset");
static_assert(offsetof(BQWCommand, text) == 76, "text offset");

// Operations a channel is sent.
enum BQWOperation : int32_t {
    kBQWStop = 0,
    kBQWCue = 1,
    kBQWPlay = 2,
    kBQWRecord = 3,
    kBQWRecordClip = 4,  // with a clip name; without one a stop
    kBQWEject = 5,
    kBQWEdit = 6,
    kBQWSetClipName = 9,
    kBQWEndEdit = 11,
    kBQWStatusCopy = 12,
    kBQWGetValue = 14,
    kBQWSetValue = 15,
    kBQWTestValue = 16,
    kBQWStopAlso18 = 18,  // taken as a stop
    kBQWStopAlso19 = 19,
    kBQWRefreshTime = 22,
    kBQWRefreshStatus = 23,
    kBQWRefreshDevice = 24,
};

// The deck states a channel's status copy reports in Operation.
enum BQWDeckState : int32_t {
    kBQWStateStopped = 0,
    kBQWStateStill = 1,
    kBQWStateMoving = 2,
    kBQWStateRecording = 3,
    kBQWStateStandby = 4,
    kBQWStateNoTape = 5,
    kBQWStateNotAvailable = 17,
    kBQWStateRecordOverrun = 19,
    kBQWStateCued = 20,
};

// Which fields of a record carry data.
enum BQWFlag : uint32_t {
    kBQWFlagStatus = 0x2,
    kBQWFlagSpeed = 0x10,
    kBQWFlagKeepParams = 0x20,
    kBQWFlagValue1 = 0x40,
    kBQWFlagValue1Relative = 0x80,
    kBQWFlagValue2 = 0x100,
    kBQWFlagValue2Relative = 0x200,
    kBQWFlagValue3 = 0x400,
    kBQWFlagValue3Relative = 0x800,
    kBQWFlagClipName = 0x2000,
    kBQWFlagNode = 0x10000,
    kBQWFlagEditSettings = 0x1000000,
    kBQWFlagEdit = 0x10000000,
    kBQWFlagReadTimeFirst = 0x40000000,
};

constexpr int32_t kBQWSpeedNotGiven = 0x7fffffff;

// The builders' starting state: operation 1, no flags, no speed, parameters
// and values -1, text empty.
void BQWInitCommand(BQWCommand* command);
