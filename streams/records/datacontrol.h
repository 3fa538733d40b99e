// The command record: how anything tells a node to act (Write, or Set for
// the file I/O nodes) or asks it for a live value (Read; the node answers
// into the same record). Property 1 is the command; the others carry its
// arguments and the node's answers. The receiving node decides what a
// command means; the record only stores values.
//
//   1  command code 0 to 42 (StreamsCommand); 43 or more stores 0, answers 8   0
//   2  main argument or answer: frame, offset, position, size, step count     0
//   3  second argument: a count or limit of frames                            0
//   4  speed in percent of normal play (negative plays backwards)           100
//   5  time base of frame arguments and answers (SetTypeTimeBase)     default
//   6  device status 0 to 6 (StreamsDeviceStatus), 32-bit, clamped into
//      0 to 6 (answers 0), read back sign-extended                            0
//   7  status text (SetTypePath)                                          empty
//   8  start time, or in answers the time of the answer in microseconds       0
//   9  a further argument, 32-bit, read back sign-extended                    0
//  10  a further argument                                                    -1
//  11  callback: the address of a function the receiver may call (whole
//      pointer)                                                               0
//  12  callback context passed back with the callback                         0
//  13  preview rate: every how many frames a preview is delivered            -1
#pragma once

#include "streams/core/streamsdata.h"

enum StreamsCommand : int {
    kCommandNone = 0,
    kCommandGoTo = 1,             // 2 frame or byte offset from the start; 5 time base for a deck
    kCommandGoToRelative = 2,     // 2 offset from the current position
    kCommandGoToFromEnd = 3,      // 2 offset from the end
    kCommandQueryPosition = 4,    // answers 2 position, 8 time of the answer
    kCommandQuerySize = 5,        // answers 2 size in bytes
    kCommandQueryStatus = 6,      // answers 6 status, 7 text (a deck also 4, 2, 8)
    kCommandPlay = 7,             // 4 speed; 11, 12 callback and context
    kCommandPlayFrom = 8,         // 4 speed, 8 start time
    kCommandSetSpeed = 10,        // 4 speed
    kCommandPause = 11,
    kCommandStop = 12,
    kCommandRecord = 13,          // 2 start frame (-1 at once), 3 and 8 limits, 13 preview rate
    kCommandEditMode = 14,
    kCommandEdit = 15,
    kCommandEject = 16,
    kCommandRewind = 17,
    kCommandFastForward = 18,
    kCommandStep = 19,            // 2 frames (negative backwards)
    kCommandShuttle = 20,         // 4 speed in percent
    kCommandWaitInputVertical = 21,
    kCommandResumePolling = 22,
    kCommandSuspendPolling = 23,
    kCommandConfigure = 26,       // 2 the codec's number through the codec pack
    kCommandAbout = 27,           // 2 the codec's number through the codec pack
    kCommandResumeTransfer = 28,
    kCommandPauseTransfer = 29,
    kCommandStopRing = 30,
    kCommandWaitOutputVertical = 31,
    kCommandStartEdit = 32,       // 11 callback, 12 context
    kCommandEditDone = 33,
    kCommandStartDevice = 34,
    kCommandStopDevice = 35,
    kCommandCancel = 36,
    kCommandClosing = 37,         // 2 value passed to the operation's callback
    kCommandSetFinalSize = 38,    // 2 size in bytes
    kCommandApplyOutputMode2 = 39,  // apply the device's output settings, mode forced to 2
    kCommandApplyOutputMode3 = 40,  // the same, mode forced to 3
    kCommandApplyOutput = 41,       // the same, mode as set
    kCommandSetPreviewRate = 42,  // 13 preview rate
    kCommandCount = 43,
};

enum StreamsDeviceStatus : int {
    kDeviceStatusOk = 0,
    kDeviceStatusLocal = 1,
    kDeviceStatusTapeOut = 2,
    kDeviceStatusOffline = 3,
    kDeviceStatusTapeError = 4,
    kDeviceStatusHardError = 5,
    kDeviceStatusUnknown = 6,
};

// The text a deck node puts into property 7 with a status code: "Ok",
// "Device is local", ... "Unknown error" for 6 and any other code.
const char* StreamsDeviceStatusText(int status);

class StreamsDataControl : public StreamsData {
public:
    // Property indexes; the numbers are the contract with plug-ins and
    // stored files.
    enum Property : int {
        Command = 1,
        Argument = 2,
        Limit = 3,
        Speed = 4,
        TimeBase = 5,
        DeviceStatus = 6,
        StatusText = 7,
        Time = 8,
        Argument9 = 9,
        Argument10 = 10,
        Callback = 11,
        CallbackContext = 12,
        PreviewRate = 13,
    };

    StreamsDataControl();
    // Then SetType64 (index, value): (1, command).
    StreamsDataControl(int index, int64_t value);
    // Then two SetType64 calls: (1, command, 2, argument).
    StreamsDataControl(int index, int64_t value, int index2, int64_t value2);

private:
    static const StreamsPropertyTable& Table();

    struct Properties {
        int64_t command = kCommandNone;
        int64_t argument = 0;
        int64_t count = 0;
        int64_t speed = 100;
        QOVTimeBase timeBase;
        int32_t status = kDeviceStatusOk;
        StreamsPath statusText;
        int64_t time = 0;
        int32_t argument9 = 0;
        int64_t argument10 = -1;
        intptr_t callback = 0;
        int64_t context = 0;
        int64_t previewRate = -1;
    };

    Properties m_p;
};
