// The rules every record's setters and readers follow, in one place so each
// record class states only its table of properties.
//
// - Range rule: a value outside the accepted range stores the property's
//   default and answers STREAMS_OUT_OF_RANGE.
// - Clamped properties (where a record says so) store the nearest accepted
//   value and answer STREAMS_OK.
// - Flags store 1 for any non-zero value.
// - A 32-bit property keeps the low 32 bits of the value and reads back
//   sign-extended or zero-extended as the record says.
// - Addresses and handles keep the whole pointer-sized value.
#pragma once

#include "streams/core/streamsresult.h"

#include <cstdint>

template <class T>
int StreamsStoreInRange(T& field, int64_t value, int64_t lo, int64_t hi, T fallback) {
    if (value < lo || value > hi) {
        field = fallback;
        return STREAMS_OUT_OF_RANGE;
    }
    field = static_cast<T>(value);
    return STREAMS_OK;
}

template <class T>
int StreamsStoreClamped(T& field, int64_t value, int64_t lo, int64_t hi) {
    field = static_cast<T>(value < lo ? lo : value > hi ? hi : value);
    return STREAMS_OK;
}

inline int32_t StreamsFlag(int64_t value) { return value != 0 ? 1 : 0; }

// The low 32 bits as a signed number (reads back sign-extended).
inline int32_t StreamsLow32(int64_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

// The low 32 bits as an unsigned number (reads back zero-extended).
inline uint32_t StreamsLow32Unsigned(int64_t value) {
    return static_cast<uint32_t>(static_cast<uint64_t>(value));
}

inline int64_t StreamsPointerValue(const void* pointer) {
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(pointer));
}

inline void* StreamsValuePointer(int64_t value) {
    return reinterpret_cast<void*>(static_cast<intptr_t>(value));
}
