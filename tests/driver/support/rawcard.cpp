/*
 * Builds driver requests byte by byte at fixed offsets and sends them to a card, so that tests
 * exercise the request layout itself. A request starts with a 24-byte header (GUID, request number
 * at 16, flags at 20) and its fields follow. The reply lands in the same buffer, from which the
 * methods copy their answers; only a ring transfer has a separate status buffer. Open must succeed
 * first, since it sets the handle and the board type from which the header and the control code
 * are derived.
 */
#include "tests/driver/support/rawcard.h"

#include <cstring>

DriverGuid TestBoardGuid(uint32_t boardType) {
    switch (boardType) {
    case 2: return {0x3280A641, 0x5159, 0x4F43, {0xB5, 0x5D, 0xE0, 0x5A, 0xBB, 0x47, 0xC3, 0x50}};
    case 4: return {0x84963F56, 0x67FC, 0x461C, {0x80, 0x40, 0xCC, 0x89, 0x1B, 0x87, 0x19, 0x5B}};
    case 8: return {0x2BFA1669, 0x17F7, 0x4CF9, {0x8E, 0x05, 0x50, 0x0B, 0x8C, 0xB8, 0x14, 0x97}};
    case 256: return {0x844B39E5, 0xC98E, 0x45A1, {0x84, 0xDE, 0x3B, 0xAF, 0x3F, 0x4F, 0x9F, 0x14}};
    default: return {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
    }
}

// Type 256 has a code for each request, 4 apart because the low two bits of a Windows control code
// hold the transfer method: request 9 gives 0x221824. The other types share one code, so there
// only the number in the block's header tells requests apart.
uint32_t TestControlCode(uint32_t boardType, uint32_t requestId) {
    return boardType == 256 ? 0x221800 + 4 * requestId : 0x2F0003;
}

// Copying with memcpy allows offsets that are not aligned. There is no bounds check: the caller
// ensures that offset + 4 lies within the block.
uint32_t Get32(const std::vector<uint8_t>& block, size_t offset) {
    uint32_t v = 0;
    std::memcpy(&v, block.data() + offset, 4);
    return v;
}

uint64_t Get64(const std::vector<uint8_t>& block, size_t offset) {
    uint64_t v = 0;
    std::memcpy(&v, block.data() + offset, 8);
    return v;
}

void Put32(std::vector<uint8_t>* block, size_t offset, uint32_t value) {
    std::memcpy(block->data() + offset, &value, 4);
}

void Put64(std::vector<uint8_t>* block, size_t offset, uint64_t value) {
    std::memcpy(block->data() + offset, &value, 8);
}

bool RawCard::Open(uint32_t boardType, uint32_t boardNumber, bool share) {
    // Closing first keeps a second Open from leaking the earlier handle, and leaves the object
    // closed when one of the early returns is taken.
    Close();
    std::vector<DriverInterface> interfaces;
    if (!DriverPort::EnumerateInterfaces(TestBoardGuid(boardType), &interfaces)) return false;
    if (boardNumber >= interfaces.size()) return false;
    m_handle = DriverPort::Open(interfaces[boardNumber].devicePath, share, false);
    m_boardType = boardType;
    return m_handle != kDriverNoHandle;
}

void RawCard::Close() {
    if (m_handle != kDriverNoHandle) DriverPort::Close(m_handle);
    m_handle = kDriverNoHandle;
}

std::vector<uint8_t> RawCard::Block(uint32_t requestId, uint32_t flags, size_t size) const {
    std::vector<uint8_t> block(size, 0);
    const DriverGuid guid = TestBoardGuid(m_boardType);
    std::memcpy(block.data(), &guid, sizeof(guid));
    Put32(&block, 16, requestId);
    Put32(&block, 20, flags);
    return block;
}

bool RawCard::Send(std::vector<uint8_t>* block) const {
    // The request number is read back from the header, so the control code cannot disagree with
    // the block.
    uint32_t requestId = 0;
    std::memcpy(&requestId, block->data() + 16, 4);
    uint32_t returned = 0;
    return DriverPort::Ioctl(m_handle, TestControlCode(m_boardType, requestId), block->data(),
                             uint32_t(block->size()), block->data(), uint32_t(block->size()), &returned);
}

// The fields are register at 24, value at 28, mask at 32 and shift at 36. On failure *value keeps
// what it held.
bool RawCard::ReadReg(uint32_t reg, uint32_t* value, uint32_t mask, uint32_t shift) const {
    std::vector<uint8_t> b = Block(0, 1, 40);
    Put32(&b, 24, reg);
    Put32(&b, 32, mask);
    Put32(&b, 36, shift);
    if (!Send(&b)) return false;
    *value = Get32(b, 28);
    return true;
}

bool RawCard::WriteReg(uint32_t reg, uint32_t value, uint32_t mask, uint32_t shift) const {
    std::vector<uint8_t> b = Block(0, 2, 40);
    Put32(&b, 24, reg);
    Put32(&b, 28, value);
    Put32(&b, 32, mask);
    Put32(&b, 36, shift);
    return Send(&b);
}

uint32_t RawCard::Reg(uint32_t reg) const {
    uint32_t v = 0;
    return ReadReg(reg, &v) ? v : 0xDEADBEEF;
}

bool RawCard::ConfigureInterrupt(bool enable, uint32_t type) const {
    std::vector<uint8_t> b = Block(3, enable ? 1 : 2, 32);
    Put32(&b, 28, type);
    return Send(&b);
}

bool RawCard::Subscribe(bool subscribe, uint32_t type, const DriverEvent& event) const {
    std::vector<uint8_t> b = Block(11, subscribe ? 1 : 2, 40);
    Put32(&b, 24, event.Id());
    Put32(&b, 28, type);
    return Send(&b);
}

// Shares request 11 and flag 1 with Subscribe, but the 12 stands where Subscribe puts its type,
// and the type moves on to 32. The reply overwrites that same word with the count.
bool RawCard::InterruptCount(uint32_t type, uint32_t* count) const {
    std::vector<uint8_t> b = Block(11, 1, 40);
    Put32(&b, 28, 12);
    Put32(&b, 32, type);
    if (!Send(&b)) return false;
    *count = Get32(b, 32);
    return true;
}

uint32_t RawCard::SendError(std::vector<uint8_t>* block) const {
    // The error is fetched directly after the failed call, before another driver call can replace
    // it.
    return Send(block) ? kDriverSuccess : DriverPort::LastError();
}

uint32_t RawCard::RingCommand(uint32_t command, uint32_t channel, uint32_t word32, uint8_t flag44) const {
    std::vector<uint8_t> b = Block(6, 2, 56);
    Put32(&b, 24, command);
    Put32(&b, 28, channel);
    Put32(&b, 32, word32);
    b[44] = flag44;
    return SendError(&b);
}

uint32_t RawCard::InitRing(uint32_t channel, uint32_t first, uint32_t last, bool withAudio, bool withTimecode) const {
    // The same request as RingCommand, with command 0 and more fields filled in: the frame range
    // at 32 and 36, and eight flag bytes from 44.
    std::vector<uint8_t> b = Block(6, 2, 56);
    Put32(&b, 24, 0);
    Put32(&b, 28, channel);
    Put32(&b, 32, first);
    Put32(&b, 36, last);
    const uint8_t flags[8] = {uint8_t(withAudio), uint8_t(withTimecode), 0, 1, 0, 0, 0, 0};
    std::memcpy(b.data() + 44, flags, 8);
    return SendError(&b);
}

uint32_t RawCard::RingStatus(uint32_t channel, std::vector<uint8_t>* status) const {
    std::vector<uint8_t> b = Block(7, 1, 112);
    Put32(&b, 24, 4);
    Put32(&b, 28, channel);
    const uint32_t error = SendError(&b);
    // The 80 bytes after the command and channel are the record, so ParseRingStatus counts its
    // offsets from block byte 32. On an error the caller's vector is left as it was.
    if (error == kDriverSuccess) status->assign(b.begin() + 32, b.begin() + 112);
    return error;
}

uint32_t RawCard::FrameStamp(uint32_t channel, uint32_t frame, std::vector<uint8_t>* record) const {
    std::vector<uint8_t> b = Block(8, 1, 168);
    Put32(&b, 24, 5);
    Put32(&b, 28, channel);
    Put32(&b, 32, frame);
    // The returned record begins at byte 40, and its own channel and frame words are filled in as
    // well: the frame goes both to 32 and to 56.
    Put32(&b, 40, channel);
    Put32(&b, 40 + 16, frame);
    const uint32_t error = SendError(&b);
    if (error == kDriverSuccess) record->assign(b.begin() + 40, b.end());
    return error;
}

// Buffer addresses are stored twice, the low 32 bits at r + 4 and r + 16 and the full 64 bits at r
// + 80 and r + 88. Only addresses go into the block, so the caller must keep the video and audio
// buffers alive until the transfer has been sent.
std::vector<uint8_t> TransferBlock(uint32_t boardType, const TestTransfer& t) {
    std::vector<uint8_t> b(336, 0);
    const DriverGuid guid = TestBoardGuid(boardType);
    std::memcpy(b.data(), &guid, sizeof(guid));
    Put32(&b, 16, 9);
    Put32(&b, 20, 1);
    Put32(&b, 24, 8);
    const size_t r = 28;
    const uint64_t video = uint64_t(uintptr_t(t.video));
    const uint64_t audio = uint64_t(uintptr_t(t.audio));
    Put32(&b, r + 0, t.channel);
    Put32(&b, r + 4, uint32_t(video));
    Put32(&b, r + 8, t.videoBytes);
    Put32(&b, r + 16, uint32_t(audio));
    Put32(&b, r + 20, t.audioBytes);
    Put32(&b, r + 28, t.audioChannels);
    Put32(&b, r + 32, 1);
    for (int i = 0; i < 3; ++i) Put32(&b, r + 36 + 4 * i, t.rp188[i]);
    Put32(&b, r + 48, 0xFFFFFFFFu);
    Put32(&b, r + 52, t.stamp);
    b[r + 60] = 1;
    Put32(&b, r + 64, t.frameBuffer);
    Put32(&b, r + 68, t.bottomUp ? 1 : 0);
    Put64(&b, r + 80, video);
    Put64(&b, r + 88, audio);
    Put32(&b, r + 128, 1);
    Put32(&b, r + 132, t.rowBytes);
    Put32(&b, r + 136, t.moveBytes != 0 ? t.moveBytes : t.videoBytes);
    return b;
}

uint32_t RawCard::SendTransfer(std::vector<uint8_t>* block, std::vector<uint8_t>* status) const {
    // The driver writes straight into this buffer, so it needs its full size before the call; it
    // is therefore 160 bytes long after an error too. The request block is passed as input only.
    status->resize(160);
    uint32_t returned = 0;
    const bool ok = DriverPort::Ioctl(m_handle, TestControlCode(m_boardType, 9), block->data(),
                                      uint32_t(block->size()), status->data(), 160, &returned);
    return ok ? kDriverSuccess : DriverPort::LastError();
}

uint32_t RawCard::Transfer(const TestTransfer& t, std::vector<uint8_t>* status) const {
    std::vector<uint8_t> b = TransferBlock(m_boardType, t);
    return SendTransfer(&b, status);
}

uint32_t RawCard::Dma(bool toHost, uint32_t engine, void* host, uint32_t frame, uint32_t bytes, uint32_t offset,
                      bool final) const {
    // Flag 1 moves data to the host and flag 2 to the card. The host address goes in twice, its
    // low word at 28 and the whole at 48.
    std::vector<uint8_t> b = Block(5, toHost ? 1 : 2, 64);
    const uint64_t address = uint64_t(uintptr_t(host));
    Put32(&b, 24, engine);
    Put32(&b, 28, uint32_t(address));
    Put32(&b, 32, frame);
    Put32(&b, 36, bytes);
    Put32(&b, 40, offset);
    Put64(&b, 48, address);
    b[56] = final ? 1 : 0;
    return SendError(&b);
}

uint32_t RawCard::Map(uint32_t kind, uint64_t* address, uint32_t* length) const {
    std::vector<uint8_t> b = Block(2, 1, 48);
    b[32] = uint8_t(kind);
    const uint32_t error = SendError(&b);
    if (error == kDriverSuccess) {
        *address = Get64(b, 40);
        *length = Get32(b, 28);
        EXPECT_EQ(Get32(b, 24), uint32_t(*address)) << "the low word stays at its documented place";
    }
    return error;
}

uint32_t RawCard::Unmap(uint32_t kind, uint64_t address) const {
    // The address must be the one Map answered; it goes back in both places where Map found it,
    // the low word at 24 and the whole at 40.
    std::vector<uint8_t> b = Block(2, 2, 48);
    Put32(&b, 24, uint32_t(address));
    b[32] = uint8_t(kind);
    Put64(&b, 40, address);
    return SendError(&b);
}

// Takes the 80-byte record that RingStatus copies out. Nothing checks the length, so test
// RingStatus's error first: after a failure the vector may still be empty. Bytes 20 to 23 and byte
// 71 are not read.
TestRingStatus ParseRingStatus(const std::vector<uint8_t>& s) {
    TestRingStatus r{};
    r.channel = Get32(s, 0);
    r.state = Get32(s, 4);
    r.first = Get32(s, 8);
    r.last = Get32(s, 12);
    r.active = Get32(s, 16);
    r.interruptTime = Get64(s, 24);
    r.interrupts = Get64(s, 32);
    r.audioSamples = Get64(s, 40);
    r.transferTime = Get64(s, 48);
    r.processed = Get32(s, 56);
    r.dropped = Get32(s, 60);
    r.level = Get32(s, 64);
    r.withAudio = s[68];
    r.withTimecode = s[69];
    r.signal = s[70];
    r.underrun = s[72];
    r.overrun = s[73];
    r.paused = s[74];
    return r;
}
