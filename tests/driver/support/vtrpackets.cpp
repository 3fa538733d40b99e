/*
 * Frames packets for the deck's line: appends the byte sum's low eight bits, and reads replies in
 * two steps, returning short ones as they came.
 */
#include "tests/driver/support/vtrpackets.h"

VtrBytes WithChecksum(VtrBytes bytes) {
    uint32_t sum = 0;
    for (uint8_t b : bytes) sum += b;
    bytes.push_back(uint8_t(sum));
    return bytes;
}

VtrBytes ReadReply(const std::function<size_t(uint8_t*, size_t)>& read) {
    VtrBytes reply(2);
    size_t got = read(reply.data(), 2);
    reply.resize(got);
    if (got < 2) return reply;
    // Data count plus checksum: 0x74 leaves 5 bytes to read.
    const size_t rest = (reply[0] & 0x0F) + 1u;
    reply.resize(2 + rest);
    got = read(reply.data() + 2, rest);
    reply.resize(2 + got);
    return reply;
}
