// Clips: names, loading, deferred plays and record clips, which only decks
// of the extended command set take.
#include "deck/ext422/ext422private.h"

using namespace ext422;

// Sends clip names with their in and out points to the deck as hand-built packets. A name is cut
// to 8 characters and padded with blanks, and a timecode travels ahead of it as 4 BCD bytes. The
// low half of a packet's first byte counts its data bytes, so 0xA8 carries a name alone and 0xAC a
// timecode and a name. Loading, deferred plays and record clips then read, change and store the
// shared status copy under the channel lock.
int CExt422::GetClipName(char* /*text*/, int32_t /*selector*/) {
    // Only decks of another command set name their clips; that set is off.
    return -1;
}

int CExt422::SetClipName(const char* name) {
    if (name == nullptr || name[0] == '\0') {
        return -1;
    }
    char cut[9];
    ClipName(cut, name);
    BQWCutName(cut, 0);
    uint8_t packet[kSonyMaxPacket] = {0xA8, 0x10};
    PacketName(cut, packet + 2);
    uint8_t reply[kSonyMaxPacket];
    return SendPacket(packet, reply) != kExtOk ? kExtFailed : kExtOk;
}

int CExt422::IsNearOutPoint() {
    const BQWCommand status = Status();
    const uint32_t c = uint32_t(status.Value1), i = uint32_t(status.Value2), o = uint32_t(status.Value3);
    if (c > o) {
        return 0;
    }
    // A clip of 30 frames or less counts as near its end from the frame after its in point: in
    // 490, out 500 gives 1 for 491 to 500. A longer one uses the last 30 frames: in 100, out 500
    // gives 1 for 470 to 500.
    if (o - i < 31) {
        return c > i ? 1 : 0;
    }
    return c >= o - 30 ? 1 : 0;
}

int CExt422::CheckReady() {
    // With clip commands on, readiness is whatever GetClipName returns, which is -1 in this
    // command set; otherwise the link alone decides.
    if (ClipCommandsOn.load()) {
        char name[16] = {};
        return GetClipName(name, 1);
    }
    return LinkUp.load() ? 1 : -1;
}

int CExt422::LoadClip(const char* name, int32_t in, int32_t out) {
    if (CheckLink(true) != kExtOk || !ClipCommandsOn.load()) {
        return -1;
    }
    char clip[9] = {};
    ClipName(clip, name);
    // Trailing blanks go, so a name of blanks only becomes empty and takes the path without a
    // clip.
    for (int i = 7; i >= 0 && (clip[i] == ' ' || clip[i] == '\0'); --i) {
        clip[i] = '\0';
    }
    BkSectionLock hold(ChannelLock());
    uint8_t reply[kSonyMaxPacket];
    uint8_t packet[kSonyMaxPacket] = {};
    if (clip[0] != '\0') {
        // This status bit picks the packet form. Without it the in point is part of the packet
        // whatever its value, and -1 is sent as 0.
        if (m_status[3] & 0x80) {
            if (in == -1) {
                packet[0] = 0x48, packet[1] = 0x14;
                PacketName(clip, packet + 2);
            } else {
                packet[0] = 0x4C, packet[1] = 0x14;
                Bcd(in, packet + 2);
                PacketName(clip, packet + 6);
            }
        } else {
            packet[0] = 0x2C, packet[1] = 0x31;
            Bcd(in == -1 ? 0 : in, packet + 2);
            PacketName(clip, packet + 6);
        }
        SendPacket(packet, reply);
    } else {
        SendTimecode(kCmdInDataPreset, in);
    }
    if (out == -1) {
        Send(kCmdOutDataPreset, reply);
    } else {
        // The out point is read back after it is set, so the status copy holds the deck's own
        // value when it answers and the requested one when it does not.
        SendTimecode(kCmdOutDataPreset, out);
        bkThreadSleep(1);
        if (Send(kSenseOutData, reply) == kExtOk && NinePinAnswers(reply, kReplySenseGroup, kSenseOutData.cmd2, 4)) {
            out = FromBcd(reply + 2);
        }
    }
    BQWCommand status = Status();
    if (clip[0] != '\0') {
        std::snprintf(status.text, 9, "%s", clip);
        status.flags |= kBQWFlagClipName;
    }
    if (in != -1) {
        status.Value2 = in;
        status.flags |= kBQWFlagValue2;
    }
    if (out != -1) {
        status.Value3 = out;
        status.flags |= kBQWFlagValue3;
    }
    StoreStatus(status);
    std::snprintf(m_trace, sizeof m_trace, "Clip load %s %d to %d", clip, int(in), int(out));
    Status422(m_trace);
    return 0;
}

int CExt422::SetDeferred(const char* name, int32_t in, int32_t out) {
    uint8_t reply[kSonyMaxPacket];
    uint8_t packet[kSonyMaxPacket] = {};
    const bool named = name && name[0];
    if (named) {
        if (in == -1) {
            packet[0] = 0xA8, packet[1] = 0x04;
            PacketName(name, packet + 2);
        } else {
            packet[0] = 0xAC, packet[1] = 0x04;
            Bcd(in, packet + 2);
            PacketName(name, packet + 6);
        }
        if (SendPacket(packet, reply) != kExtOk) {
            return 1;
        }
    } else if (SendTimecode(kClipDeferredIn, in == -1 ? 0 : in, reply) != kExtOk) {
        return 1;
    }
    // Compared unsigned, an in point of -1 is the largest value. In 100 and out 200 send 200; in
    // 200 and out 100, or in -1 and out 200, send the command without a timecode.
    if (out == -1 || uint32_t(in) >= uint32_t(out)) {
        if (Send(kClipDeferredOut, reply) != kExtOk) {
            return 1;
        }
    } else if (SendTimecode(kClipDeferredOut, out, reply) != kExtOk) {
        return 1;
    }
    if (SlowNetworkComPort == 0) {
        // Waits up to 9 passes of 33 ms, about 0.3 s, for the flag to show in the status. The
        // channel lock is taken only afterwards, so this wait does not hold it.
        for (int i = 0; i < 9 && !(Status().flags & kDeferredFlag); ++i) {
            DecodeStatus();
            bkThreadSleep(33);
        }
    }
    BkSectionLock hold(ChannelLock());
    BQWCommand status = Status();
    status.flags |= kDeferredFlag;
    StoreStatus(status);
    // An unnamed set leaves the earlier m_deferredName in place, while both points are replaced.
    if (named) {
        std::snprintf(m_deferredName, sizeof m_deferredName, "%s", name);
    }
    m_deferredIn = in;
    m_deferredOut = out;
    std::snprintf(m_trace, sizeof m_trace, "Deferred Set %s %d to %d", named ? m_deferredName : "", int(in), int(out));
    Status422(m_trace);
    return 0;
}

int CExt422::PrepareRecordClip(const char* name, int32_t in, int32_t out) {
    if (CheckLink(true) != kExtOk) {
        return kExtLinkDown;
    }
    uint8_t reply[kSonyMaxPacket];
    // Here 0 and -1 both mean no out point. Any other is raised to the time the deck reports if it
    // lies before it: out 100 against a reported 250 becomes 250.
    if (out != 0 && out != -1) {
        if (Send(kClipRecordTimecodeRequest, reply) == kExtOk && reply[1] == kClipRecordTimecodeRequest.cmd2) {
            const int32_t t = FromBcd(reply + 2);
            if (reply[0] == 0 || out < t) {
                out = t;
            }
        }
    }
    char clip[9] = {};
    const BQWCommand status = Status();
    ClipName(clip, name && name[0] ? name : status.text);
    uint8_t packet[kSonyMaxPacket] = {};
    // An in point of 0 or -1 selects the form with the name alone.
    if (in != 0 && in != -1) {
        packet[0] = 0xAC, packet[1] = 0x02;
        Bcd(in, packet + 2);
        PacketName(clip, packet + 6);
    } else {
        packet[0] = 0xA8, packet[1] = 0x02;
        PacketName(clip, packet + 2);
    }
    if (SendPacket(packet, reply) != kExtOk) {
        return 1;
    }
    // An in point of -1 is the largest unsigned value and fails this test, so the out preset is
    // sent only for a given in point that lies before it.
    if (uint32_t(in) < uint32_t(out) && out != -1) {
        SendTimecode(kCmdOutDataPreset, out, reply);
    }
    BkSectionLock hold(ChannelLock());
    BQWCommand stored = Status();
    ClipName(stored.text, name ? name : "");
    StoreStatus(stored);
    return 0;
}
