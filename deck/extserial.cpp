/*
 * Runs one exchange with the deck: sends a packet, reads the reply and answers 0 for a good one,
 * -1 for a NAK and 1 for a missing or broken one. vExtSerial holds the channel lock throughout, so
 * exchanges made through it do not overlap, and Transact does the work. Both packets take their
 * length from their first byte.
 */
#include "deck/extserial.h"

#include "deck/bkos.h"
#include "deck/bqwnames.h"
#include "deck/ext.h"

#include <cstring>

namespace {

// Reply bytes 10 01 11 and 11 12 e cs.
constexpr uint8_t kNakCmd1 = 0x11;
constexpr uint8_t kNakCmd2 = 0x12;
// NAK errors worth one resend: the deck lost bytes, not the command.
constexpr uint8_t kNakTimeOut = 0x80;
constexpr uint8_t kNakOverrun = 0x20;

constexpr int kHeaderReads = 8;
// SleepInMiddle pauses after calls 4 to 22 of these 28, so at most 19 times.
constexpr int kRestReads = 28;

// The low four bits count the data bytes; two command bytes and the checksum are added. 0x74 gives
// 7, and the range is 3 to 18.
int PacketLength(uint8_t cmd1) { return (cmd1 & 0x0F) + 3; }

void TraceBytes(const char* label, const uint8_t* bytes, int count) {
    char line[8 + 3 * kSonyMaxPacket + 1];
    std::snprintf(line, sizeof line, "%s", label);
    BQWTraceBytes(line, bytes, count);
}

// Reads until `want` bytes are in the reply or the calls run out; answers
// the count there.
int ReadReply(CExt* channel, uint8_t* reply, int have, int want, int calls, bool sleepAfter(int call, int calls)) {
    for (int call = 0; call < calls && have < want; ++call) {
        uint32_t done = 0;
        if (channel->ReadPort(reply + have, uint32_t(want - have), &done) != 0) {
            have += int(done);
        }
        if (have < want && sleepAfter(call, calls)) {
            bkThreadSleep(1);
        }
    }
    return have;
}

bool AlwaysSleep(int, int) { return true; }
// The rest of a reply usually follows at once: the first and last calls
// go without a pause.
bool SleepInMiddle(int call, int calls) { return call >= 4 && call < calls - 5; }

int Transact(CExt* channel, uint8_t* packet, uint8_t* reply) {
    const int length = PacketLength(packet[0]);
    const int32_t debug = channel->Debug.load();
    for (bool first = true;; first = false) {
        // Written into the caller's packet, which needs room for it after the data.
        packet[length - 1] = SonyChecksum(packet, length - 1);
        // Bytes left from an earlier reply would otherwise be read as the start of this one.
        channel->FlushPort(0, 0);
        channel->LastTransactionMs = bkClockMs();
        int sent = 0;
        uint32_t last = 0;
        while (sent < length) {
            uint32_t done = 0;
            // Stopping at zero bytes written keeps a stuck port from looping here forever.
            if (channel->WritePort(packet + sent, uint32_t(length - sent), &done) == 0 || done == 0) {
                break;
            }
            last = done;
            sent += int(done);
        }
        channel->LastSentMs = bkClockMs();
        if (debug & kExtDebugSends) {
            TraceBytes("\nTX: ", packet + sent - int(last), int(last));
        }
        if (reply == nullptr) {
            return 0;
        }
        reply[0] = 0;
        int have = ReadReply(channel, reply, 0, 3, kHeaderReads, AlwaysSleep);
        int replyLength = 0;
        // Three bytes are the shortest packet, so reading them first takes nothing beyond this
        // reply.
        if (have >= 3) {
            replyLength = PacketLength(reply[0]);
            have = ReadReply(channel, reply, have, replyLength, kRestReads, SleepInMiddle);
        }
        // The count is tested first: with fewer than 3 bytes replyLength is 0 and the checksum
        // index would be -1.
        if (have < 3 || have < replyLength || SonyChecksum(reply, replyLength - 1) != reply[replyLength - 1]) {
            if (debug & kExtDebugReplies) {
                TraceBytes("\nR!: ", reply, have < 3 ? 0 : replyLength);
            }
            return 1;
        }
        if (reply[0] == kNakCmd1 && reply[1] == kNakCmd2) {
            // Only the first pass may resend, so a second such NAK answers -1.
            if (first && (reply[2] & (kNakTimeOut | kNakOverrun))) {
                continue;
            }
            if (debug & kExtDebugReplies) {
                TraceBytes("NAK: ", reply, replyLength);
            }
            return -1;
        }
        if (debug & kExtDebugReplies) {
            TraceBytes("\nRX: ", reply, replyLength);
        }
        return 0;
    }
}

}  // namespace

uint8_t SonyChecksum(const uint8_t* bytes, int count) {
    uint8_t sum = 0;
    for (int i = 0; i < count; ++i) {
        sum = uint8_t(sum + bytes[i]);
    }
    return sum;
}

int vExtSerial(CExt* channel, uint8_t* packet, uint8_t* reply) {
    if (channel == nullptr) {
        return 1;
    }
    BkSectionLock hold(channel->ChannelLock());
    if (packet == nullptr) {
        return -1;
    }
    try {
        return Transact(channel, packet, reply);
    } catch (...) {
        return 1;
    }
}
