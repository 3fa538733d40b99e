// The loaded bitfile: its header (from the card's flash on the models that
// keep it there, from the driver on the others) and switching to another.
#include "card/windriverinterface.h"

#include "card/devicefeatures.h"
#include "card/driverblock.h"
#include "system/byteorder.h"
#include "system/qovtime.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr uint32_t kBitfileRequest = 17;
constexpr size_t kBitfileBlock = 1056;

constexpr uint32_t kFlashCommandRegister = 58;
constexpr uint32_t kFlashAddressRegister = 59;
constexpr uint32_t kFlashDataRegister = 61;
constexpr uint32_t kFlashRead = 11;
constexpr uint32_t kFlashBusy = 0x100;
constexpr size_t kFlashHeaderBytes = 256;
// A flash word is ready within microseconds; a busy bit that stays set this
// long belongs to a card that will not answer.
constexpr int64_t kFlashTimeoutNs = 100 * 1000000LL;

constexpr uint32_t kBitfileSwitchRegister = 10050;
// The driver's record of the interrupt types enabled on the card, bit n for
// type n, whichever handle enabled them.
constexpr uint32_t kEnabledInterruptsRegister = 10010;
constexpr int kHighestInterruptType = 28;

// The design number of each model whose bitfile header is in flash.
struct FlashDesign {
    uint32_t deviceId;
    uint32_t designNumber;
};
constexpr FlashDesign kFlashDesigns[] = {
    {CJUX2DeviceID::SalixAsh, 22},      {CJUX2DeviceID::SalixBirch, 23},     {CJUX2DeviceID::VeskIbis, 24},
    {CJUX2DeviceID::VeskHeron, 27},     {CJUX2DeviceID::VeskTarnSwift, 28},  {CJUX2DeviceID::SalixCedar, 29},
    {CJUX2DeviceID::VeskIbisArray, 30}, {CJUX2DeviceID::VeskJacana, 31},     {CJUX2DeviceID::TarnBolt, 32},
    {CJUX2DeviceID::SalixDogwood, 33},  {CJUX2DeviceID::VeskHeronPlus, 34},  {CJUX2DeviceID::Wicket, 35},
    {CJUX2DeviceID::VeskHeronDesk, 36}, {CJUX2DeviceID::TarnCrest, 37},      {CJUX2DeviceID::TarnCrestMorph, 38},
    {CJUX2DeviceID::VeskKestrel, 39},   {CJUX2DeviceID::VeskKestrelMorph, 40},
};

uint32_t FlashDesignNumber(uint32_t deviceId) {
    for (const FlashDesign& d : kFlashDesigns) {
        if (d.deviceId == deviceId) return d.designNumber;
    }
    return 0;
}

// A bitstream header: the preamble, then keyed fields 'a' design name, 'b'
// part name, 'c' date, 'd' time (each with a 16-bit big-endian length), 'e'
// the 32-bit big-endian data length. Every length is checked against the
// bytes read before it is used.
class BitstreamHeader {
public:
    BitstreamHeader(const uint8_t* bytes, size_t size) : m_bytes(bytes), m_size(size) {}

    struct Text {
        const uint8_t* data = nullptr;
        size_t length = 0;
    };

    // False at the first thing that does not match; the fields read so far
    // stay.
    bool Parse() {
        static const uint8_t kPreamble[13] = {0x00, 0x09, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F,
                                              0xF0, 0x0F, 0xF0, 0x00, 0x00, 0x01};
        if (m_size < sizeof(kPreamble) || std::memcmp(m_bytes, kPreamble, sizeof(kPreamble)) != 0) return false;
        m_pos = sizeof(kPreamble);
        if (!Field('a', &design) || !Field('b', &part) || !Field('c', &date) || !Field('d', &time)) return false;
        if (!Room(5) || m_bytes[m_pos] != 'e') return false;
        dataLength = LoadBe32(m_bytes + m_pos + 1);
        m_pos += 5;
        return true;
    }

    // Whether the synchronisation word follows the header at the distance
    // the part's family pads it by.
    bool SyncFollows() const {
        static const uint8_t kSync[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0x99, 0x55, 0x66};
        const char first = part.length > 0 ? char(part.data[0]) : '\0';
        const char second = part.length > 1 ? char(part.data[1]) : '\0';
        size_t gap = 4;
        if (first == '5' || (first == '6' && second == 'v') || (first == '7' && second == 'k')) {
            gap = 48;
        } else if (first == '6' || first == '7') {
            gap = 16;
        }
        const size_t at = m_pos + gap;
        return at <= m_size && m_size - at >= sizeof(kSync) && std::memcmp(m_bytes + at, kSync, sizeof(kSync)) == 0;
    }

    Text design, part, date, time;
    uint32_t dataLength = 0;

private:
    bool Room(size_t n) const { return m_pos <= m_size && m_size - m_pos >= n; }

    bool Field(char key, Text* text) {
        if (!Room(3) || m_bytes[m_pos] != uint8_t(key)) return false;
        const size_t length = LoadBe16(m_bytes + m_pos + 1);
        m_pos += 3;
        if (!Room(length)) return false;
        text->data = m_bytes + m_pos;
        text->length = length;
        m_pos += length;
        return true;
    }

    const uint8_t* m_bytes;
    size_t m_size;
    size_t m_pos = 0;
};

// Copies a header text into a record field: up to its terminator, cut to
// the field (then unterminated).
void CopyText(char* field, size_t width, const BitstreamHeader::Text& text) {
    size_t n = 0;
    while (n < text.length && text.data[n] != 0) ++n;
    std::memcpy(field, text.data, n < width ? n : width);
}

// Registers a bitfile switch leaves to the new design (the identity, flash
// and serial-port registers among them).
bool KeptByNewDesign(uint32_t reg) {
    return reg == 17 || reg == 48 || (reg >= 51 && reg <= 63) || (reg >= 70 && reg <= 125);
}

}  // namespace

bool CJUX2WinDriverInterface::DriverGetBitFileInformation(JUX2BitFileInformation* information, uint32_t kind) {
    if (!information) return false;
    if (HasRemoteConnection()) return CJUX2DriverInterface::DriverGetBitFileInformation(information, kind);
    if (CJUX2IsModelInGroup(m_deviceId, kJUX2GroupFlashBitfile)) return ReadFlashBitfileInformation(information);

    JUX2RequestBlock block(m_guid, kBitfileRequest, JUX2RequestBlock::kFlagGet, kBitfileBlock);
    if (!Send(&block)) {
        Report("DriverGetBitFileInformation failed");
        return false;
    }
    block.GetBytes(JUX2RequestBlock::kHeaderBytes, information, sizeof(*information));
    return true;
}

bool CJUX2WinDriverInterface::ReadFlashBitfileInformation(JUX2BitFileInformation* information) {
    uint8_t flash[kFlashHeaderBytes];
    for (uint32_t word = 0; word < kFlashHeaderBytes / 4; ++word) {
        if (!WriteRegister(kFlashAddressRegister, 4 * word) || !WriteRegister(kFlashCommandRegister, kFlashRead)) {
            return false;
        }
        const int64_t deadline = QOVTime::GetCounter() + kFlashTimeoutNs;
        for (int polls = 0;; ++polls) {
            uint32_t command = 0;
            if (!ReadRegister(kFlashCommandRegister, &command)) return false;
            if ((command & kFlashBusy) == 0) break;
            if (QOVTime::GetCounter() > deadline) return false;
            if (polls > 16) QOVTime::SleepMicroseconds(0);
        }
        uint32_t data = 0;
        if (!ReadRegister(kFlashDataRegister, &data)) return false;
        StoreLe32(flash + 4 * word, data);
    }

    std::memset(information, 0, sizeof(*information));
    BitstreamHeader header(flash, sizeof(flash));
    if (header.Parse() && header.SyncFollows()) {
        CopyText(information->date, sizeof(information->date), header.date);
        CopyText(information->time, sizeof(information->time), header.time);
        CopyText(information->designName, sizeof(information->designName), header.design);
        CopyText(information->partName, sizeof(information->partName), header.part);
        information->dataLength = header.dataLength;
    }
    information->size = sizeof(*information);
    information->designNumber = FlashDesignNumber(m_deviceId);
    return true;
}

bool CJUX2WinDriverInterface::SwitchBitfile(uint32_t deviceId, uint32_t bitfile) {
    if (bitfile == 0) return true;
    const int count = CJUX2GetPreservedRegisterCount(deviceId);
    std::vector<uint32_t> saved;
    std::vector<uint8_t> readable;
    try {
        saved.resize(size_t(count));
        readable.resize(size_t(count));
    } catch (const std::bad_alloc&) {
        Report("CJUX2WinDriverInterface::SwitchBitfile() failed to download new bitfile: out of memory.");
        return false;
    }
    // Interrupts are enabled card-wide: the types another handle enabled
    // (another device node, the serial port, a capture waiting for frames)
    // must come back too, or its waits time out for ever.
    uint32_t enabled = 0;
    if (!ReadRegister(kEnabledInterruptsRegister, &enabled)) enabled = SubscribedInterruptTypes();
    for (int reg = 0; reg < count; ++reg) readable[reg] = ReadRegister(uint32_t(reg), &saved[reg]);
    // The new design comes up with the RS-422 port off; a deck on it would
    // lose its link. Read on its own: not every model preserves register 72.
    uint32_t serialControl = 0;
    if (!ReadRegister(kSerialControlRegister, &serialControl)) serialControl = 0;
    for (int type = 0; type <= kHighestInterruptType; ++type) ConfigureInterrupt(false, type);

    const bool switched = WriteRegister(kBitfileSwitchRegister, bitfile);
    if (switched) ++m_bitfileSwitches;

    // A register that could not be read is not written back with a value it
    // never had.
    for (int reg = 0; reg < count; ++reg) {
        if (readable[reg] && !KeptByNewDesign(uint32_t(reg))) WriteRegister(uint32_t(reg), saved[reg]);
    }
    // Only the port's on-bits: the rest of the register is the new design's,
    // and the FIFO registers beside it (70, 71) are never touched, as a
    // write to them would send or take a byte.
    if (serialControl & kSerialOnBits) WriteRegister(kSerialControlRegister, serialControl & kSerialOnBits, kSerialOnBits);
    // Taken or refused, the switch leaves on what was on before it.
    for (int type = 0; type <= kHighestInterruptType; ++type) {
        if ((enabled >> type) & 1u) ConfigureInterrupt(true, type);
    }
    return switched;
}

uint32_t CJUX2WinDriverInterface::SubscribedInterruptTypes() const {
    uint32_t types = 0;
    for (int i = 0; i < 16; ++i) {
        if (m_events[i].IsValid()) types |= 1u << kEventSlotTypes[i];
    }
    return types;
}
