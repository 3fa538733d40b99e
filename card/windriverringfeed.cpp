// The Ringfeed dispatcher of the local road: one command record in, the
// request block of that command out to the driver.
#include "card/windriverinterface.h"

#include "card/driverblock.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Request Ids and block sizes of the Ringfeed commands.
constexpr uint32_t kControlRequest = 6;  // commands 0-3, 6, 7, 9, 10
// Start, stop, flush and abort fill only command and channel; the rest of the block serves the
// commands that carry words or flags.
constexpr size_t kControlBlock = 56;
constexpr uint32_t kStatusRequest = 7;  // command 4
constexpr size_t kStatusBlock = 112;
constexpr uint32_t kStampRequest = 8;  // command 5
// Exactly the 40 bytes before the stamp plus its 128, so this request has no room for a small
// block behind it.
constexpr size_t kStampBlock = 168;
constexpr uint32_t kTransferRequestId = 9;  // command 8
constexpr size_t kTransferBlock = 336;
constexpr uint32_t kTransfer11Request = 12;
constexpr size_t kTransfer11Block = 856;
constexpr uint32_t kTransfer12Request = 14;
constexpr size_t kTransfer12Block = 888;
constexpr uint32_t kStamp13Request = 15;
// The small block ends at 168 + 36 = 204, within these 208 bytes.
constexpr size_t kStamp13Block = 208;
constexpr uint32_t kCommand14Request = 16;
constexpr size_t kCommand14Block = 208;
constexpr uint32_t kLongInitRequest = 18;  // command 0 with a form above 1
constexpr size_t kLongInitBlock = 88;

constexpr size_t kStatusBytes = sizeof(JUX2RingfeedStatus);
constexpr size_t kStampBytes = sizeof(JUX2FrameStamp);
constexpr size_t kTransferRecordBytes = sizeof(JUX2TransferRecord);
constexpr size_t kTransferStatusBytes = sizeof(JUX2TransferStatus);
// The caller's blocks of commands 11 to 14.
constexpr size_t kLargeBlockBytes = 516;
constexpr size_t kSmallBlockBytes = 36;

// Where the blocks sit in the requests.
constexpr size_t kTransferRecordAt = 28;
// The record takes 144 bytes: 28 + 144 = 172. A change to the size of JUX2TransferRecord would
// move this offset and the next one, and the driver would read the blocks from the wrong place.
constexpr size_t kLargeBlockAt = kTransferRecordAt + kTransferRecordBytes;  // 172
// 172 + 516 = 688, and the small block then ends at 724, inside the 888 bytes of command 12.
constexpr size_t kSmallBlockOfTransferAt = kLargeBlockAt + kLargeBlockBytes;  // 688
constexpr size_t kStampAt = 40;
constexpr size_t kSmallBlockOfStampAt = kStampAt + kStampBytes;  // 168

}  // namespace

// Each command builds its own block, and results go back through the pointers in the record. The
// record's own fields are only read, hence the const reference.
bool CJUX2WinDriverInterface::Ringfeed(JUX2RingfeedCommand* command) {
    if (!command) return false;
    if (HasRemoteConnection()) return CJUX2DriverInterface::Ringfeed(command);
    const JUX2RingfeedCommand& c = *command;

    switch (c.command) {
    case kJUX2RingfeedStart:
    case kJUX2RingfeedStop:
    case kJUX2RingfeedPause:
    case kJUX2RingfeedFlush:
    case kJUX2RingfeedCommand7:
    case kJUX2RingfeedAbort:
    case kJUX2RingfeedCommand10: {
        JUX2RequestBlock block(m_guid, kControlRequest, JUX2RequestBlock::kFlagSet, kControlBlock);
        block.Put32(24, c.command);
        block.Put32(28, c.channel);
        // The fields beyond command and channel depend on the command: pause sends one flag byte
        // at 44, command 7 one word at 32, and command 10 words at 32 and 36.
        if (c.command == kJUX2RingfeedPause) block.Put8(44, c.flags[0]);
        if (c.command == kJUX2RingfeedCommand7 || c.command == kJUX2RingfeedCommand10) block.Put32(32, c.words[0]);
        if (c.command == kJUX2RingfeedCommand10) block.Put32(36, c.words[1]);
        return Send(&block);
    }
    case kJUX2RingfeedInit: {
        // Forms 0 and 1 share the control request. Form 2 and above use the longer block, where
        // offset 44 holds the form itself, so the flags move from 44 to 72.
        const bool longForm = c.form > 1;
        JUX2RequestBlock block(m_guid, longForm ? kLongInitRequest : kControlRequest, JUX2RequestBlock::kFlagSet,
                               longForm ? kLongInitBlock : kControlBlock);
        block.Put32(24, c.command);
        block.Put32(28, c.channel);
        block.Put32(32, c.words[0]);
        block.Put32(36, c.words[1]);
        block.Put32(40, c.words[2]);
        if (longForm) {
            block.Put32(44, c.form);
            block.PutBytes(72, c.flags, sizeof(c.flags));
        } else {
            block.PutBytes(44, c.flags, sizeof(c.flags));
        }
        return Send(&block);
    }
    case kJUX2RingfeedStatus: {
        // pointer1 receives the status and is checked before anything is sent. It is written only
        // after the driver succeeds, so a failure leaves the caller's status as it was.
        if (!c.pointer1) return false;
        JUX2RequestBlock block(m_guid, kStatusRequest, JUX2RequestBlock::kFlagGet, kStatusBlock);
        block.Put32(24, c.command);
        block.Put32(28, c.channel);
        if (!Send(&block)) return false;
        block.GetBytes(32, c.pointer1, kStatusBytes);
        return true;
    }
    case kJUX2RingfeedFrameStamp:
        return FrameStampRequest(c, kStampRequest, kStampBlock);
    case kJUX2RingfeedTransfer:
        return TransferRequest(c, kTransferRequestId, kTransferBlock);
    case kJUX2RingfeedTransfer11:
        return TransferRequest(c, kTransfer11Request, kTransfer11Block);
    case kJUX2RingfeedTransfer12:
        return TransferRequest(c, kTransfer12Request, kTransfer12Block);
    case kJUX2RingfeedFrameStamp13:
        return FrameStampRequest(c, kStamp13Request, kStamp13Block);
    case kJUX2RingfeedCommand14: {
        // The small block is the whole payload of this command, so a null pointer2 is refused. It
        // only goes in; nothing is copied back.
        if (!c.pointer2) return false;
        JUX2RequestBlock block(m_guid, kCommand14Request, JUX2RequestBlock::kFlagSet, kCommand14Block);
        block.Put32(24, c.command);
        block.Put32(28, c.channel);
        block.PutBytes(32, c.pointer2, kSmallBlockBytes);
        return Send(&block);
    }
    default:
        // Commands above 14 are the card object's own (15): nothing reaches
        // the driver.
        return true;
    }
}

// The stamp travels both ways at the same offset: the caller's goes in at 40, and the driver's
// version comes back over it after a successful request.
bool CJUX2WinDriverInterface::FrameStampRequest(const JUX2RingfeedCommand& c, uint32_t requestId,
                                                uint32_t blockSize) {
    if (!c.pointer1) return false;
    // Decided once so that the copy in and the copy out agree. For command 5 pointer2 is ignored,
    // because its 168-byte block ends where the small block would begin.
    const bool withBlock = requestId == kStamp13Request && c.pointer2;
    JUX2RequestBlock block(m_guid, requestId, JUX2RequestBlock::kFlagGet, blockSize);
    block.Put32(24, c.command);
    block.Put32(28, c.channel);
    block.Put32(32, c.words[0]);
    block.PutBytes(kStampAt, c.pointer1, kStampBytes);
    if (withBlock) block.PutBytes(kSmallBlockOfStampAt, c.pointer2, kSmallBlockBytes);
    if (!Send(&block)) return false;
    block.GetBytes(kStampAt, c.pointer1, kStampBytes);
    if (withBlock) block.GetBytes(kSmallBlockOfStampAt, c.pointer2, kSmallBlockBytes);
    return true;
}

// Both the record and the status are required. The record starts at 28, where the other commands
// have their channel, so no separate channel word is written.
bool CJUX2WinDriverInterface::TransferRequest(const JUX2RingfeedCommand& c, uint32_t requestId, uint32_t blockSize) {
    if (!c.pointer1 || !c.pointer2) return false;
    const auto* record = static_cast<const JUX2TransferRecord*>(c.pointer1);
    // A size of 0 means no audio, and the addresses are then not checked. Otherwise a size of 6400
    // passes, while 6402 leaves a remainder of 2 and is refused before the driver sees it.
    if (record->audioSize != 0) {
        // The driver moves audio in whole 32-bit samples. The low word of
        // the 64-bit address carries the same alignment.
        if (record->audioSize % 4 != 0) {
            Report("TransferRingfeed failed - audio buffer size not mod 4");
            return false;
        }
        if (record->audioAddress % 4 != 0 || record->audioAddress64 % 4 != 0) {
            Report("TransferRingfeed failed - audio buffer address not mod 4");
            return false;
        }
    }
    JUX2RequestBlock block(m_guid, requestId, JUX2RequestBlock::kFlagGet, blockSize);
    block.Put32(24, c.command);
    block.PutBytes(kTransferRecordAt, record, kTransferRecordBytes);
    // Optional, and only for commands 11 and 12: the large block would end at 688, far beyond the
    // 336 bytes of command 8.
    if (requestId != kTransferRequestId && c.pointer3) block.PutBytes(kLargeBlockAt, c.pointer3, kLargeBlockBytes);
    if (requestId == kTransfer12Request && c.pointer4) {
        block.PutBytes(kSmallBlockOfTransferAt, c.pointer4, kSmallBlockBytes);
    }
    // The reply goes to this separate buffer instead of over the request. It starts as a copy of
    // the caller's status, so bytes the driver leaves alone return unchanged.
    JUX2TransferStatus status;
    std::memcpy(&status, c.pointer2, kTransferStatusBytes);
    if (!Send(&block, &status, uint32_t(kTransferStatusBytes))) {
        // Fetched straight after the failed request, before the text lookup and printing can
        // replace it.
        const uint32_t error = DriverPort::LastError();
        if (m_displayErrors) {
            const std::string text = DriverPort::ErrorText(error);
            DisplayError(text.c_str());
            std::printf("Ringfeed transfer failed: %s\n", text.c_str());
        }
        return false;
    }
    // Reached only on success; after a failure the caller's status is untouched.
    std::memcpy(c.pointer2, &status, kTransferStatusBytes);
    return true;
}
