// Timecode tracking: the time sense, the frame-start estimate that locks
// host timing to the deck's frame edges, and the sync channel's times.
#include "deck/ext422/ext422private.h"
#include "system/byteorder.h"

using namespace ext422;

int32_t CExt422::TrackTimecode(int32_t* timing) {
    BkSectionLock hold(ChannelLock());
    BQWCommand status = Status();
    const uint32_t c0 = uint32_t(status.Value1);
    if (timing) {
        *timing = 16;
    }
    if (CheckLink(true) != kExtOk) {
        status.Operation = kBQWStateNotAvailable;
        StoreStatus(status);
        return kExtLinkDown;
    }
    const uint8_t source = TimecodeSource;
    uint8_t requested = source == 1 || source == 2 ? uint8_t(source | (timing ? 0 : 0x20)) : source == 4 ? 4 : 3;
    uint8_t reply[kSonyMaxPacket];
    for (;;) {
        if (Send(kSenseCurrentTime, {requested}, reply) != kExtOk) {
            ++LineErrors;
            return kExtFailed;
        }
        if (reply[0] == kReplySenseGroup && reply[1] == kReplyNoTimecode && (requested & kTimeVitcUserBits)) {
            requested &= uint8_t(~kTimeVitcUserBits);
            continue;
        }
        break;
    }
    // A transaction does not name its request: on a loaded line the late
    // answer to an earlier one (a status sense's nine bytes, an out point)
    // can be read as this one's, and its bytes taken for a time would move
    // the position anywhere. Such an answer is a failed read.
    if (!CarriesTimeAnswer(reply)) {
        bkTrace("Invalid TC.");
        ++LineErrors;
        return kExtFailed;
    }
    const uint64_t now = LastTransactionMs.load();
    const uint64_t sent = LastSentMs.load();
    const int dataCount = reply[0] & 0x0F;
    const uint8_t cmd2 = reply[1];
    uint32_t n = c0;
    // An answer without a timecode (user bits alone, or 70 0D) leaves the
    // position as it was.
    if (cmd2 != 0x05 && cmd2 != 0x07 && dataCount >= 4) {
        // The drop-frame flag tells 30 from 29.97 drop frame only: a deck
        // found to run at 24 or 25 frames keeps its type.
        const bool thirty = TimecodeType == int32_t(kTcType30) || TimecodeType == int32_t(kTcType2997Drop);
        if (!ManualTimecodeType && (ForceTCType == 0 || ForceTCType == 6) && thirty) {
            SetType((reply[2] & 0x40) ? kTcType2997Drop : kTcType30);
        }
        n = uint32_t(FromBcd(reply + 2));
        const int32_t state = status.Operation;
        const int32_t v = (status.flags & kBQWFlagSpeed)                              ? status.speed
                          : (state == kBQWStateMoving || state == kBQWStateRecording) ? kExtNormalSpeed
                                                                                      : 0;
        const bool rolling =
            (state == kBQWStateMoving || state == kBQWStateRecording) && (v == kExtNormalSpeed || v == 0);
        if (!rolling) {
            // A deck that stopped or wound may roll again on another phase.
            m_boundsKnown = false;
        }
        if (n == c0 || !rolling) {
            m_lastUnchangedMs = now;
        } else {
            FrameStartEstimate(n, c0, now, sent, timing);
        }
        status.Value1 = int32_t(n);
        status.flags |= kTimecodeRead;
        StoreStatus(status);
    }
    StoreTimecode(cmd2, n, reply, dataCount, uint8_t(requested & 0x0F));
    m_lastTimecodeMs = now;
    LineErrors = 0;
    return 0;
}

// Each read at normal speed bounds the start of the frame it saw: that
// frame began before the request reached the deck, and the frame after the
// one the read before it saw began after that request reached the deck.
// Carried from frame to frame (one frame an edge), the bounds of every read
// since the deck began to roll narrow down the edge: reads that come right
// after an edge (as a caller waiting for the vertical interval reads) bound
// it from above within a millisecond or two, reads just before one bound it
// from below. The estimate is the latest start the reads allow, less the
// request's usual way to the deck. Bounds that no longer meet (the deck
// rolled again off its old phase, or a request was held up on its way) give
// way to the new read's own.
void CExt422::FrameStartEstimate(uint32_t n, uint32_t c0, uint64_t now, uint64_t sent, int32_t* timing) {
    const int64_t f = DeckFrameUs;
    const int64_t d = int64_t(int32_t(n - c0));
    // The core's clock counts whole milliseconds: the request was on the
    // line up to one after the one it stamps. The upper bound counts from
    // when the request was sent, not from when sending began: between the
    // two the thread may have waited for a core, and the deck then saw a
    // frame that began after the request's first stamp.
    const uint64_t onLine = sent != UINT64_MAX && sent >= now ? sent : now;
    int64_t high = int64_t(onLine + kRequestReachedMs + 1) * 1000;
    int64_t low = INT64_MIN;
    if (d >= 1 && m_lastTimecodeMs.load() != UINT64_MAX) {
        low = int64_t(m_lastTimecodeMs.load() + kRequestReachedMs) * 1000 + (d - 1) * f;
    }
    if (m_boundsKnown && low < high) {
        const int64_t frames = int64_t(int32_t(n - m_candidateFrame));
        const int64_t slack = kPhaseDriftUs * (frames < 0 ? -frames : frames);
        const int64_t carriedLow = m_lowUs == INT64_MIN ? INT64_MIN : m_lowUs + frames * f - slack;
        const int64_t carriedHigh = m_highUs + frames * f + slack;
        const int64_t lo = std::max(low, carriedLow);
        const int64_t hi = std::min(high, carriedHigh);
        if (lo < hi) {
            low = lo;
            high = hi;
        }
    }
    m_lowUs = low;
    m_highUs = high;
    m_boundsKnown = true;
    int64_t k = high - int64_t(kRequestReachedMs) * 1000;
    if (low != INT64_MIN && k < low) {
        k = low;
    }
    m_candidateUs = uint64_t(k);
    m_candidateFrame = n;
    m_estimated = true;
    if (SyncChannel()) {
        SyncChannel()->SetTimeStamp(int32_t(uint32_t(uint64_t(k) / 1000 - kStampLeadMs)));
    }
    const int64_t halfMs = low == INT64_MIN ? 16 : std::min<int64_t>((high - low) / 2000, 16);
    m_lastHalf = int32_t(halfMs);
    if (timing) {
        *timing = int32_t(halfMs);
    }
}

bool CExt422::FrameStart(uint32_t frame, uint64_t* startUs) {
    BkSectionLock hold(ChannelLock());
    // Only while the deck has rolled at normal speed since the estimate:
    // across a wind or a stop the frames on tape say nothing of the time.
    if (!m_estimated || !m_boundsKnown) {
        return false;
    }
    const int64_t frames = int64_t(int32_t(frame - m_candidateFrame));
    *startUs = uint64_t(int64_t(m_candidateUs) + frames * int64_t(DeckFrameUs));
    return true;
}

bool CExt422::CarriesTimeAnswer(const uint8_t* reply) {
    if ((reply[0] & 0xF0) != kReplySenseGroup) {
        return false;
    }
    if (reply[1] == kReplyNoTimecode) {
        return true;
    }
    const int dataCount = reply[0] & 0x0F;
    // The in and out point returns carry four bytes too.
    const bool pointReturn = reply[1] >= 0x10 && reply[1] <= 0x13;
    return (dataCount == 4 || dataCount == 8) && !pointReturn;
}

void CExt422::StoreTimecode(uint8_t cmd2, uint32_t n, const uint8_t* reply, int dataCount, uint8_t requested) {
    CDSyncChannel* sync = SyncChannel();
    if (sync == nullptr) {
        return;
    }
    // User bits travel lowest byte first.
    const auto word = [reply](int at) { return int32_t(LoadLe32(reply + at)); };
    for (int round = 0; round < 2; ++round) {
        switch (cmd2) {
        case 0x00: case 0x01: return;
        case 0x02: case 0x04:
            sync->SetLtcTimecode(int32_t(n));
            if (dataCount == 8) {
                sync->SetLtcUserBits(word(6));
            }
            return;
        case 0x05: sync->SetLtcUserBits(word(2)); return;
        case 0x06:
            sync->SetVitcTimecode(int32_t(n));
            if (dataCount == 8) {
                sync->SetVitcUserBits(word(6));
            }
            return;
        case 0x07: sync->SetVitcUserBits(word(2)); return;
        case 0x0D: bkTrace("TC type 0x%0X missing in vtr ", unsigned(requested)); return;
        case 0x14:
            sync->SetLtcTimecode(int32_t(n));
            if (dataCount == 8) {
                sync->SetLtcUserBits(word(6));
            }
            sync->SetVitcTimecode(sync->GetLtcTimecode());
            sync->SetVitcUserBits(sync->GetLtcUserBits());
            return;
        case 0x16:
            sync->SetVitcTimecode(int32_t(n));
            if (dataCount == 8) {
                sync->SetVitcUserBits(word(6));
            }
            sync->SetLtcTimecode(sync->GetVitcTimecode());
            sync->SetLtcUserBits(sync->GetVitcUserBits());
            return;
        default:
            if (round == 0 && (dataCount == 4 || dataCount == 8)) {
                bkTrace("Invalid assume TC.");
                cmd2 = requested;
                continue;
            }
            bkTrace("Invalid TC.");
            return;
        }
    }
}

int CExt422::ReadTimecode(int32_t kind) {
    if (CheckLink(true) != kExtOk) {
        return kExtLinkDown;
    }
    BkSectionLock hold(ChannelLock());
    // Kind 1 reads timer 1 as kind 0 does; any other kind asks for everything.
    static constexpr uint8_t kRequests[] = {kTimeTimer1, kTimeTimer1, kTimeLtc, kTimeVitc, kTimeLtcUserBits,
                                            kTimeVitcUserBits};
    const uint8_t data = kind >= 0 && kind < int32_t(sizeof kRequests) ? kRequests[kind] : uint8_t(kTimeEverything);
    uint8_t reply[kSonyMaxPacket];
    if (Send(kSenseCurrentTime, {data}, reply) != kExtOk) {
        return 0;
    }
    return int(LoadLe32(reply + 2));
}
