// Binary-coded decimal: two decimal digits a byte, the tens in the high
// nibble, as timecode travels in 9-pin packets, RP 188 words and time
// sense answers. Values outside 0 to 99 are the caller's to refuse.
#pragma once

#include <cstdint>

inline uint8_t BcdFromInt(int value) { return uint8_t(((value / 10) << 4) | (value % 10)); }
inline int IntFromBcd(uint8_t bcd) { return (bcd >> 4) * 10 + (bcd & 0x0F); }
