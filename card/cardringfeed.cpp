// The Ringfeed frame-ring commands: each fills a zeroed command record and
// hands it to the driver interface.
#include "card/card.h"

bool CJUX2Card::SendRingfeed(uint32_t command, uint32_t channel) {
    JUX2RingfeedCommand record;
    record.command = command;
    record.channel = channel;
    return Ringfeed(&record);
}

bool CJUX2Card::InitRingfeed(uint32_t channel, uint32_t firstFrame, int32_t lastFrame, const uint8_t flags[8],
                             uint32_t flagWord) {
    JUX2RingfeedCommand record;
    record.command = kJUX2RingfeedInit;
    record.channel = channel;
    record.words[0] = firstFrame;
    record.words[1] = lastFrame < 0 ? 10 : uint32_t(lastFrame);
    record.words[2] = flagWord ? 1 : 0;
    record.form = 1;
    if (flags) {
        for (int i = 0; i < 8; ++i) record.flags[i] = flags[i];
    }
    return Ringfeed(&record);
}

bool CJUX2Card::StartRingfeed(uint32_t channel) { return SendRingfeed(kJUX2RingfeedStart, channel); }

bool CJUX2Card::StopRingfeed(uint32_t channel) {
    if (!SendRingfeed(kJUX2RingfeedStop, channel)) return false;
    // The ring stops at a frame boundary; two vertical interrupts later it
    // must be idle. One that is not (or that no longer answers, or that gets
    // no interrupts at all) is aborted at once.
    WaitForVerticalInterrupt();
    WaitForVerticalInterrupt();
    JUX2RingfeedStatus status{};
    if (GetRingfeedStatus(channel, &status) && status.state == kJUX2RingfeedIdle) return true;
    return RingfeedCommand9(channel);
}

bool CJUX2Card::PauseRingfeed(uint32_t channel, bool resume) {
    JUX2RingfeedCommand record;
    record.command = kJUX2RingfeedPause;
    record.channel = channel;
    record.flags[0] = resume ? 1 : 0;
    return Ringfeed(&record);
}

bool CJUX2Card::GetRingfeedStatus(uint32_t channel, JUX2RingfeedStatus* status) {
    if (!status) return false;
    status->channel = channel;
    JUX2RingfeedCommand record;
    record.command = kJUX2RingfeedStatus;
    record.channel = channel;
    record.pointer1 = status;
    return Ringfeed(&record);
}

bool CJUX2Card::GetFrameStamp(uint32_t channel, uint32_t frame, JUX2FrameStamp* stamp) {
    if (!stamp) return false;
    stamp->channel = channel;
    stamp->frame = frame;
    JUX2RingfeedCommand record;
    record.command = kJUX2RingfeedFrameStamp;
    record.channel = channel;
    record.words[0] = frame;
    record.pointer1 = stamp;
    return Ringfeed(&record);
}

bool CJUX2Card::RingfeedCommand6(uint32_t channel) { return SendRingfeed(kJUX2RingfeedFlush, channel); }

bool CJUX2Card::TransferRingfeed(JUX2TransferRecord* transfer, JUX2TransferStatus* status) {
    if (!transfer || !status) return false;
    // A buffer smaller than the size its caller insists on would take a
    // partial frame.
    if (transfer->minimumSize != 0 && transfer->videoSize < transfer->minimumSize) return false;
    JUX2RingfeedCommand record;
    record.command = kJUX2RingfeedTransfer;
    record.pointer1 = transfer;
    record.pointer2 = status;
    return Ringfeed(&record);
}

bool CJUX2Card::RingfeedCommand9(uint32_t channel) { return SendRingfeed(kJUX2RingfeedAbort, channel); }

bool CJUX2Card::RingfeedCommand15(uint32_t channel, uint32_t value) {
    JUX2RingfeedCommand record;
    record.command = kJUX2RingfeedCommand15;
    record.channel = channel;
    record.words[0] = value;
    return Ringfeed(&record);
}
