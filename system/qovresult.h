// Result codes of the base library. Success is the positive value 2, not 0:
// these are not the framework's codes, and the two must not be mixed up.
#pragma once

enum QOVResult : int {
    QOV_SUCCESS = 2,
    QOV_FAILURE = -2,          // platform call failed, object missing, operation refused
    QOV_TIMEOUT = -3,
    QOV_BAD_ARGUMENT = -4,     // for example a priority code outside 1 to 5
    QOV_NOT_INITIALISED = -5,  // no platform handle, or a null output pointer
    QOV_INVALID_HANDLE = -7,
    QOV_BAD_SEEK_ORIGIN = -11,
};

// Time-outs are 32-bit millisecond counts; this one waits without limit.
// Other negative values are taken as the unsigned count they wrap to.
constexpr int QOV_WAIT_FOREVER = -1;
