// One 9-pin transaction of a deck channel: the packet out, the reply in,
// under the channel's lock so that no two transactions of a channel ever
// interleave their bytes on the line.
#pragma once

#include <cstdint>

class CExt;

// The longest packet: CMD1, CMD2, 15 data bytes and the checksum.
constexpr int kSonyMaxPacket = 18;

// The low 8 bits of the sum of the first count bytes.
uint8_t SonyChecksum(const uint8_t* bytes, int count);

// packet holds CMD1, CMD2 and the data, with room for the checksum, which
// is written here. The reply buffer (kSonyMaxPacket bytes), when given,
// receives the whole reply. Answers 0 for a good reply that is not a NAK
// (or at once after sending without a reply buffer), -1 for a NAK (after
// the one resend a time-out or overrun earns) or a null packet, 1 when no
// complete, correct reply came.
int vExtSerial(CExt* channel, uint8_t* packet, uint8_t* reply);
