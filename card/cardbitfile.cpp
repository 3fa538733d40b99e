// The bitfile a video format needs. A few older models carry separate
// bitfiles for standard and high definition, or for the two channels' line
// counts; they switch when a format calls for another one.
#include "card/card.h"

#include "card/devicefeatures.h"

namespace {

constexpr uint32_t kBitfileLockRegister = 10100;
constexpr uint32_t kBitfileLockBit = 0x40000000;
constexpr uint32_t kInputSelectRegister = 10020;
constexpr uint32_t kOtherFormatRegister = 10021;

// The frame-buffer format that takes the quarter-size picture.
constexpr int kQuarterSizeFrameBuffer = 10;

bool IsHD(int format) { return (format >= 1 && format <= 30) || (format >= 110 && format <= 114); }
bool IsSD(int format) { return format >= 32 && format <= 37; }

bool IsSwitchingModel(uint32_t id) {
    using namespace CJUX2DeviceID;
    return id == VeskBrio || id == VeskFulmar || id == VeskCalder || id == VeskCalderDuo || id == VeskEgret;
}

}  // namespace

int CJUX2Card::GetBitfileForFormat(uint32_t deviceId, int format, bool force) {
    using namespace CJUX2DeviceID;
    // Every other model has one bitfile for all its formats.
    if (!IsSwitchingModel(deviceId)) return 0;
    uint32_t lock = 0;
    if (!ReadRegister(kBitfileLockRegister, &lock) || (lock & kBitfileLockBit) != 0) return 0;
    uint32_t controlMode = 0;
    if (GetControlMode(&controlMode) && controlMode == 1) force = true;
    JUX2BitFileInformation information{};
    // Without knowing the loaded design, switching would be blind.
    if (!DriverGetBitFileInformation(&information, 0)) return 0;
    const int current = int(information.designNumber);

    int chosen = 0;
    if (deviceId == VeskBrio || deviceId == VeskFulmar) {
        int wanted = format;
        if (wanted == 0 && !GetVideoFormat(&wanted)) return 0;
        uint32_t otherRegister = 0;
        if (!ReadRegister(kOtherFormatRegister, &otherRegister)) return 0;
        const int other = int(otherRegister);
        int mode = 0;
        int comparison = CompareFormatLines(wanted, other);
        if (GetChannelMode(1, &mode) && mode == 1) {
            // Capturing: the other channel's format is compared with what
            // the selected input carries.
            uint32_t select = 0;
            const bool second = ReadRegister(kInputSelectRegister, &select) && select == 1;
            const int input = second ? GetInputVideoFormat2() : GetInputVideoFormat1();
            if (input == other) comparison = CompareFormatLines(other, wanted);
        }
        const bool sameSD = wanted == other && IsSD(wanted);
        if (deviceId == VeskBrio) {
            chosen = comparison > 0 ? 3 : comparison < 0 ? 4 : sameSD ? 3 : 0;
        } else {
            const bool bothHD = IsHD(wanted) && IsHD(other);
            chosen = comparison > 0 ? (bothHD ? 11 : 9) : comparison < 0 ? (bothHD ? 12 : 10) : sameSD ? 9 : 0;
        }
        if (!force) chosen = 0;
    } else if (deviceId == VeskCalder || deviceId == VeskCalderDuo) {
        int now = 0;
        if (format != 0 && GetVideoFormat(&now)) {
            const bool duo = deviceId == VeskCalderDuo;
            if (IsHD(now) && IsSD(format)) {
                chosen = duo ? 15 : 1;
            } else if (IsSD(now) && IsHD(format)) {
                chosen = duo ? 16 : 2;
            }
        }
    } else {  // VESK Egret
        int frameBuffer = 0;
        GetFrameBufferFormat(1, &frameBuffer);
        const int hdBitfile = frameBuffer == kQuarterSizeFrameBuffer ? 13 : 6;
        int now = 0;
        const bool nowKnown = GetVideoFormat(&now);
        if (format != 0) {
            if (nowKnown && IsSD(now) && IsHD(format)) {
                chosen = hdBitfile;
            } else if (nowKnown && IsHD(now) && IsSD(format)) {
                chosen = 5;
            }
        } else if (!force && nowKnown && IsHD(now)) {
            chosen = hdBitfile;
        }
    }
    return chosen != 0 && chosen != current ? chosen : 0;
}

bool CJUX2Card::SwitchBitfileForFormat(int format) {
    const int bitfile = GetBitfileForFormat(m_deviceId, format, false);
    if (bitfile == 0) return false;
    return SwitchBitfile(m_deviceId, uint32_t(bitfile));
}
