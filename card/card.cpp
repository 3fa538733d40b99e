// Construction, interrupts, DMA, the plain register fields and identity.
#include "card/card.h"

#include "card/devicefeatures.h"
#include "card/formattables.h"

namespace {

constexpr uint32_t kFormatRegister = 0;
constexpr uint32_t kVancModeRegister = 9;
constexpr uint32_t kStatusRegister = 21;
constexpr uint32_t kInputStatusRegister = 22;
constexpr uint32_t kInputLevelRegister = 232;
constexpr uint32_t kDeviceIdRegister = 50;
constexpr uint32_t kSerialLowRegister = 54;
constexpr uint32_t kSerialHighRegister = 55;
constexpr uint32_t kQuadRegister = 267;
constexpr uint32_t kControlModeRegister = 10270;
constexpr uint32_t kHeldRegister = 10374;

// Masks in register position: the field bit belongs to the status register, the other two to a
// channel's control register.
constexpr uint32_t kFieldBit = 1u << 23;
constexpr uint32_t kVariableFrameSizeBit = 1u << 29;
constexpr uint32_t kFrameSizeCodeMask = 3u << 20;

}  // namespace

CJUX2Card::CJUX2Card() = default;

CJUX2Card::CJUX2Card(uint32_t boardNumber, bool displayErrors, uint32_t boardTypeMask, const char* hostName) {
    static const uint32_t kOrder[] = {BOARDTYPE_VLK, BOARDTYPE_VWN, BOARDTYPE_OEM2K,
                                      BOARDTYPE_QLA, BOARDTYPE_JUX2, BOARDTYPE_TOLVAN};
    // Open is called only for types present in the mask, and the loop ends at the first success. A
    // mask with two types makes at most two attempts; a mask of 0 makes none and leaves the card
    // unopened.
    for (uint32_t type : kOrder) {
        if ((boardTypeMask & type) != 0 && Open(boardNumber, displayErrors, type, hostName)) break;
    }
    // A card that uses variable frame sizes keeps its frame-size code only
    // with the variable-frame-size bit set.
    int code = 0;
    // The order of the conditions matters: IsOpen comes first so that no register is touched on a
    // card that did not open, and code is written back only after it was really read.
    if (IsOpen() && HasVariableFrameSize() && GetFrameSizeCode(1, &code)) SetFrameSizeCode(1, code);
}

CJUX2Card::~CJUX2Card() {
    if (IsOpen()) Close();
}

bool CJUX2Card::OpenBoard(uint32_t boardNumber) { return Open(boardNumber, false, BOARDTYPE_UNKNOWN, nullptr); }

// The numbers follow no formula, hence the table. A channel outside the four, such as 3, lands in
// the default and so reads or changes channel 1's register; the two tables below fall back the
// same way.
uint32_t CJUX2Card::ChannelControlRegister(int channel) {
    switch (channel) {
    case 2: return 5;
    case 9: return 257;
    case 10: return 260;
    default: return 1;
    }
}

uint32_t CJUX2Card::AudioControlRegister(int channel) {
    switch (channel) {
    case 2: return 240;
    case 9: return 278;
    case 10: return 279;
    default: return 24;
    }
}

uint32_t CJUX2Card::TimecodeSelectorRegister(int channel) {
    switch (channel) {
    case 2: return 64;
    case 9: return 268;
    case 10: return 273;
    default: return 29;
    }
}

// Tests the device ID held in the object, without the register read that GetDeviceID makes on
// every call.
bool CJUX2Card::InTimingGroup() const { return CJUX2IsModelInGroup(m_deviceId, kJUX2GroupTiming); }

// Interrupts.

bool CJUX2Card::EnableVerticalInterrupt() { return ConfigureInterrupt(true, kVerticalInterrupt); }

bool CJUX2Card::EnableSerialInterrupt() { return ConfigureInterrupt(true, kSerialInterrupt); }

bool CJUX2Card::DisableSerialInterrupt() { return ConfigureInterrupt(false, kSerialInterrupt); }

bool CJUX2Card::SubscribeVerticalEvent() {
    // Clearing comes before subscribing, so that the clear cannot wipe out an event that arrives
    // once the subscription stands.
    ClearEventCount(kVerticalInterrupt);
    return ConfigureSubscription(true, kVerticalInterrupt, EventSlot(kVerticalInterrupt));
}

bool CJUX2Card::UnsubscribeVerticalEvent() {
    return ConfigureSubscription(false, kVerticalInterrupt, EventSlot(kVerticalInterrupt));
}

bool CJUX2Card::SubscribeSerialEvent() {
    ClearEventCount(kSerialInterrupt);
    return ConfigureSubscription(true, kSerialInterrupt, EventSlot(kSerialInterrupt));
}

bool CJUX2Card::UnsubscribeSerialEvent() {
    return ConfigureSubscription(false, kSerialInterrupt, EventSlot(kSerialInterrupt));
}

bool CJUX2Card::WaitForVerticalInterrupt() { return WaitForInterrupt(kVerticalInterrupt, kVerticalWaitMs); }

bool CJUX2Card::WaitForSerialInterrupt(uint32_t timeoutMs) { return WaitForInterrupt(kSerialInterrupt, timeoutMs); }

bool CJUX2Card::WaitForFieldInterrupt(int field) {
    // The status tells the field running when this thread reads it, not the
    // one whose interrupt woke it: a thread woken later than half a frame
    // reads the other field and would wait a whole frame more. Two
    // interrupts counted since the wait began mean the wanted field's has
    // come and gone.
    uint32_t before = 0;
    // The count has to be taken before the wait, so that the interrupt that ends the wait is
    // itself counted. From 100, a prompt wake finds 101: a difference of 1 with the other field
    // running means one more wait. A late wake finds 102, and the difference of 2 ends the matter.
    const bool counted = getInterruptCount(kVerticalInterrupt, &before);
    const bool first = WaitForVerticalInterrupt();
    uint32_t current = 0;
    // When the status cannot be read, the field is unknown and the result of the first wait is
    // returned as it is.
    if (ReadRegister(kStatusRegister, &current, kFieldBit, 23) && int(current) != field) {
        uint32_t after = 0;
        // The subtraction is unsigned, so it survives a wrap of the count: from 0xFFFFFFFF to 1
        // still gives 2. If either count is unavailable, the code waits a second time.
        if (counted && getInterruptCount(kVerticalInterrupt, &after) && after - before >= 2) return first;
        return WaitForVerticalInterrupt();
    }
    return first;
}

DriverEvent CJUX2Card::GetInterruptEvent(int type) const {
    // A type without a slot gives a default-constructed event. Otherwise the caller gets a copy of
    // the slot as it is now, not a reference to it.
    const DriverEvent* slot = EventSlot(type);
    return slot ? *slot : DriverEvent();
}

// DMA.

bool CJUX2Card::DmaRead(uint32_t engine, uint32_t frame, void* hostAddress, uint32_t offset, uint32_t bytes,
                        bool final) {
    // The second argument is the direction: true moves card memory to the host, false in DmaWrite
    // moves host memory to the card.
    return DmaTransfer(engine, true, frame, hostAddress, offset, bytes, final);
}

bool CJUX2Card::DmaWrite(uint32_t engine, uint32_t frame, void* hostAddress, uint32_t offset, uint32_t bytes,
                         bool final) {
    return DmaTransfer(engine, false, frame, hostAddress, offset, bytes, final);
}

// Register 0 fields.

bool CJUX2Card::GetVideoStandard(int* standard) {
    uint32_t v = 0;
    // The standard occupies bits 7 to 9: a register value of 0x180 reads as 3. The caller's
    // variable is left alone on failure.
    if (!standard || !ReadRegister(kFormatRegister, &v, 0x380, 7)) return false;
    *standard = int(v);
    return true;
}

bool CJUX2Card::SetVideoStandard(int standard) {
    // Three bits hold 0 to 7. Anything else is refused before the write, since 8 shifted by 7 is
    // 0x400, outside the mask.
    return standard >= 0 && standard <= 7 && WriteRegister(kFormatRegister, uint32_t(standard), 0x380, 7);
}

bool CJUX2Card::GetFrameRate(int* rate) {
    uint32_t low = 0, high = 0;
    // The rate is split: its low three bits are in bits 0 to 2 and its fourth in bit 22. Rate 9 is
    // therefore low 1 and high 1, joined as 1 << 3 | 1.
    if (!rate || !ReadRegister(kFormatRegister, &low, 0x7, 0) || !ReadRegister(kFormatRegister, &high, 1u << 22, 22)) {
        return false;
    }
    *rate = int(high << 3 | low);
    return true;
}

bool CJUX2Card::SetFrameRate(int rate) {
    if (rate < 0 || rate > 15) return false;
    // Both parts are written even if the first write fails, and the answer is true only when both
    // succeeded. Rate 10 goes out as 2 in the low bits and 1 in bit 22.
    const bool low = WriteRegister(kFormatRegister, uint32_t(rate) & 7, 0x7, 0);
    const bool high = WriteRegister(kFormatRegister, uint32_t(rate) >> 3 & 1, 1u << 22, 22);
    return low && high;
}

bool CJUX2Card::GetFormatBit15(int* bit) {
    uint32_t v = 0;
    if (!bit || !ReadRegister(kFormatRegister, &v, 1u << 15, 15)) return false;
    *bit = int(v);
    return true;
}

bool CJUX2Card::SetFormatBit15(int bit) { return WriteRegister(kFormatRegister, bit ? 1 : 0, 1u << 15, 15); }

bool CJUX2Card::GetQuadFrameFlag(bool* quad) {
    uint32_t v = 0;
    if (!quad || !ReadRegister(kQuadRegister, &v, 1u << 3, 3)) return false;
    *quad = v != 0;
    return true;
}

bool CJUX2Card::SetQuadFrameFlag(bool quad) { return WriteRegister(kQuadRegister, quad ? 1 : 0, 1u << 3, 3); }

// Channel fields.

bool CJUX2Card::GetFrameBufferFormat(int channel, int* format) {
    uint32_t low = 0, high = 0;
    const uint32_t reg = ChannelControlRegister(channel);
    // The format has five bits: four in bits 1 to 4 and the highest in bit 6, with bit 5 not part
    // of it. A register value of 0x46 gives low 3 and high 1, hence format 19.
    if (!format || !ReadRegister(reg, &low, 0x1E, 1) || !ReadRegister(reg, &high, 0x40, 6)) return false;
    *format = int(high * 16 + low);
    return true;
}

bool CJUX2Card::GetChannelMode(int channel, int* mode) {
    uint32_t v = 0;
    if (!mode || !ReadRegister(ChannelControlRegister(channel), &v, 1, 0)) return false;
    *mode = int(v);
    return true;
}

bool CJUX2Card::SetChannelControlBit12(int channel, int value) {
    return WriteRegister(ChannelControlRegister(channel), value ? 1 : 0, 1u << 12, 12);
}

bool CJUX2Card::GetFrameSizeCode(int channel, int* code) {
    uint32_t v = 0;
    if (!code || !ReadRegister(ChannelControlRegister(channel), &v, kFrameSizeCodeMask, 20)) return false;
    *code = int(v);
    return true;
}

bool CJUX2Card::SetFrameSizeCode(int channel, int code) {
    // The write shifts the value left by 20, so the flag for bit 29 is first moved down to bit 9.
    // Code 2 becomes 0x202 and reaches the register as 0x20200000. A code above 3 is cut to its
    // low two bits, not refused: 5 is stored as 1.
    const uint32_t value = (uint32_t(code) & 3) | kVariableFrameSizeBit >> 20;
    return WriteRegister(ChannelControlRegister(channel), value, kFrameSizeCodeMask | kVariableFrameSizeBit, 20);
}

bool CJUX2Card::HasVariableFrameSize() {
    // Both must hold: the model belongs to the group and the bit is set in channel 1's control
    // register. Other models are answered without a register read.
    if (!CJUX2IsModelInGroup(m_deviceId, kJUX2GroupVariableFrameSize)) return false;
    uint32_t v = 0;
    return ReadRegister(ChannelControlRegister(1), &v, kVariableFrameSizeBit, 29) && v != 0;
}

// The mode goes into bits 11 and 12 and is reduced to two bits, so 5 is written as 1 where
// SetVideoStandard would refuse an oversized value.
bool CJUX2Card::SetVancMode(int mode) { return WriteRegister(kVancModeRegister, uint32_t(mode) & 3, 0x1800, 11); }

bool CJUX2Card::GetInputStatus(uint32_t* status) { return status && ReadRegister(kInputStatusRegister, status); }

bool CJUX2Card::GetInputStatus2(uint32_t* status) { return status && ReadRegister(kInputLevelRegister, status); }

bool CJUX2Card::GetStatusRegister(uint32_t* status) { return status && ReadRegister(kStatusRegister, status); }

// Audio and timecode.

bool CJUX2Card::SetAudioCaptureFlag(int channel, bool capture) {
    return WriteRegister(AudioControlRegister(channel), capture ? 1 : 0, 1u << 3, 3);
}

bool CJUX2Card::SetAudioChannels(int channel, int count) {
    uint32_t bits = 0;
    switch (count) {
    case 6: bits = 0; break;
    case 8: bits = 1u << 16; break;
    case 16: bits = 1u << 20; break;
    default: return false;
    }
    // The bits are already in register position, hence the shift of 0. The mask names both of them
    // so that the old count is cleared: going from 16 to 8 must drop bit 20 as well as set bit 16.
    return WriteRegister(AudioControlRegister(channel), bits, (1u << 16) | (1u << 20), 0);
}

bool CJUX2Card::GetAudioChannels(int channel, int* count) {
    // Bit 20 is tested first, so 16 wins if both bits are set; with neither set the count is 6.
    uint32_t v = 0;
    if (!count || !ReadRegister(AudioControlRegister(channel), &v)) return false;
    *count = (v & (1u << 20)) ? 16 : (v & (1u << 16)) ? 8 : 6;
    return true;
}

bool CJUX2Card::SetAudioEnable(int channel, bool enable) {
    return WriteRegister(AudioControlRegister(channel), enable ? 1 : 0, 1u << 31, 31);
}

bool CJUX2Card::SetTimecodeSelector(int channel, uint32_t selector) {
    // The selector's low byte becomes the register's top byte: 0x105 is cut to 0x05 and lands as
    // 0x05000000.
    return WriteRegister(TimecodeSelectorRegister(channel), selector & 0xFF, 0xFF000000u, 24);
}

bool CJUX2Card::SetTimecodeEnable(int channel, bool enable) {
    // Channels 1 and 2 use bits 28 and 29 of register 0, channels 9 and 10 the same two bits of
    // register 267. Any other channel ends up at channel 1's bit.
    const uint32_t reg = (channel == 9 || channel == 10) ? kQuadRegister : kFormatRegister;
    const uint32_t shift = (channel == 2 || channel == 10) ? 29 : 28;
    return WriteRegister(reg, enable ? 1 : 0, 1u << shift, shift);
}

// The driver's control registers.

bool CJUX2Card::SetControlMode(uint32_t mode) { return WriteRegister(kControlModeRegister, mode); }

bool CJUX2Card::GetControlMode(uint32_t* mode) { return mode && ReadRegister(kControlModeRegister, mode); }

bool CJUX2Card::SetRegister10374(uint32_t value) { return WriteRegister(kHeldRegister, value); }

// Identity.

uint32_t CJUX2Card::GetDeviceID() {
    uint32_t id = 0;
    return ReadRegister(kDeviceIdRegister, &id) ? id : CJUX2DeviceID::NotFound;
}

uint64_t CJUX2Card::GetSerialNumber() {
    uint32_t low = 0, high = 0;
    if (!ReadRegister(kSerialLowRegister, &low) || !ReadRegister(kSerialHighRegister, &high)) return 0;
    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined. High 1 and low 2 give 0x100000002.
    return uint64_t(high) << 32 | low;
}

void CJUX2Card::GetModelName(std::string* text) {
    // An unreadable ID register does not stop the lookup: the name is then the one
    // CJUX2GetModelName gives for NotFound.
    if (text) *text = CJUX2GetModelName(GetDeviceID());
}

int CJUX2Card::GetFormatLineCount(int format) { return CJUX2GetFormatLineCount(format); }

int CJUX2Card::CompareFormatLines(int a, int b) {
    // The counts come through the virtual GetFormatLineCount, so an override of it also changes
    // this comparison. Two different formats with the same line count compare as 0.
    const int la = GetFormatLineCount(a);
    const int lb = GetFormatLineCount(b);
    return la < lb ? -1 : la > lb ? 1 : 0;
}
