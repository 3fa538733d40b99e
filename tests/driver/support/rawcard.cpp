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

uint32_t TestControlCode(uint32_t boardType, uint32_t requestId) {
    return boardType == 256 ? 0x221800 + 4 * requestId : 0x2F0003;
}

uint32_t Get32(const std::vector<uint8_t>& block, size_t offset) {
    uint32_t v = 0;
    std::memcpy(&v, block.data() + offset, 4);
    return v;
}

void Put32(std::vector<uint8_t>* block, size_t offset, uint32_t value) {
    std::memcpy(block->data() + offset, &value, 4);
}

void Put64(std::vector<uint8_t>* block, size_t offset, uint64_t value) {
    std::memcpy(block->data() + offset, &value, 8);
}

bool RawCard::Open(uint32_t boardType, uint32_t boardNumber, bool share) {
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
    uint32_t requestId = 0;
    std::memcpy(&requestId, block->data() + 16, 4);
    uint32_t returned = 0;
    return DriverPort::Ioctl(m_handle, TestControlCode(m_boardType, requestId), block->data(),
                             uint32_t(block->size()), block->data(), uint32_t(block->size()), &returned);
}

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

bool RawCard::InterruptCount(uint32_t type, uint32_t* count) const {
    std::vector<uint8_t> b = Block(11, 1, 40);
    Put32(&b, 28, 12);
    Put32(&b, 32, type);
    if (!Send(&b)) return false;
    *count = Get32(b, 32);
    return true;
}
