// The direct 9-pin deck-protocol node: it speaks the protocol itself, each
// request one or a few packet exchanges through connection 1, without the
// deck core. It keeps nothing between calls beyond its two settings
// records, takes no lock (its owner serialises calls) and never retries.
#pragma once

#include "deck/ninepin.h"
#include "deck/protocol/streamsprotocol.h"

#include <cstdint>

class StreamsProtocolSony : public StreamsProtocol {
public:
    // Answers of Transact beyond the serial node's own.
    enum : int {
        kTooManyBytes = STREAMS_NO_ROOM,
        kNoSerialNode = STREAMS_FILE_ERROR,
        kBadChecksum = STREAMS_REFUSED,
        kNoReply = STREAMS_DECK_NOT_SENT,
    };
    static constexpr int kMaxData = 15;

    StreamsProtocolSony();
    ~StreamsProtocolSony() override;

    int Query(StreamsData* record) override;
    int Read(StreamsData* record) override;
    int Write(StreamsData* record) override;

    // One exchange: the packet of group, cmd2 and n data bytes out, the
    // reply in (replyData holds up to 15 bytes). Every output may be null.
    virtual int Transact(uint8_t group, uint8_t cmd2, const uint8_t* data, int n, int* replyGroup, int* replyCmd2,
                         uint8_t* replyData, int* replyCount);
    // Four BCD bytes frames, seconds, minutes, hours; null outputs skipped.
    static void DecodeTimecode(const uint8_t* bcd, int* drop, int* hours, int* minutes, int* seconds, int* frames);
    static void EncodeTimecode(int drop, int hours, int minutes, int seconds, int frames, uint8_t* bcd);
    virtual int ReadDropFrameFlag(int* drop);
    virtual int Edit(int64_t kind);
    virtual int SenseStatusResult(int64_t kind);
    // The deck's condition: 0 ok, 1 local, 2 no cassette, 4 tape trouble,
    // 5 hard error, 6 no usable answer. Answers 20 when the deck cannot act.
    virtual int SenseStatus(int* code);

private:
    // A command with its data, the reply only judged.
    int Send(NinePinCommand command, std::initializer_list<uint8_t> data = {});
    // A command with data, its reply's group, data and count taken.
    int Ask(NinePinCommand command, const uint8_t* data, int n, int* replyGroup, uint8_t* replyData, int* replyCount);
    // A command carrying a position as a timecode of the caller's rate.
    int SendTime(NinePinCommand command, int64_t frames, const QOVTimeBase& timeBase, bool drop);
    int ReadFully(StreamsLib* port, uint8_t* bytes, int count);
    bool DeckRate(QOVTimeBase* rate, int* answer);
};
