// The 9-pin deck channel as a whole: its registration, the speed codes,
// construction with its stored settings, open and close, and the packets
// every room sends.
#include "deck/ext422/ext422private.h"

using namespace ext422;

namespace {

// Speeds of the 9-pin speed codes: 10^(N/32 - 2) of normal play, with
// exactly half speed at 54, and two steps beyond the last code.
struct SpeedTable {
    // Index n is the code's whole part N. Two entries past 127 let both conversions read t[i + 1]
    // without a special case for the top codes.
    int32_t t[130];
    SpeedTable() {
        t[0] = 0;
        for (int n = 1; n < 128; ++n) {
            t[n] = int32_t(std::floor(double(kExtNormalSpeed) * std::pow(10.0, n / 32.0 - 2.0)));
        }
        // The formula gives about 31900 here; the override makes half play exact in both
        // directions, as 32760 becomes 54 * 256 = 13824 with no fine part.
        t[54] = 32760;
        // Gaps of 256 make one fine step above code 127 worth exactly one speed unit.
        t[128] = t[127] + 256;
        t[129] = t[127] + 512;
    }
};
const SpeedTable& Speeds() {
    static const SpeedTable table;
    return table;
}

// A non-zero result from the read (last argument 0) is followed by a write of *value (last
// argument 1), so callers put the default in *value first.
void ReadOrStore(const char* key, const char* name, int32_t* value) {
    if (TiXmlConfig::AccessDword(kConfigProcessStore, key, name, value, 0) != 0) {
        TiXmlConfig::AccessDword(kConfigProcessStore, key, name, value, 1);
    }
}

CExt* Make422(const char* keyPath) { return new CExt422(keyPath); }

}  // namespace

void Ext422Register() { ExtSetChannelFactory(Make422); }

// Takes a magnitude: a negative speed becomes code 0, so direction has to travel separately.
int32_t Ext422SpeedToCode(int32_t speed) {
    const int32_t* t = Speeds().t;
    int lo = 0, hi = 129;
    if (speed < 0) {
        speed = 0;
    }
    if (speed >= t[129]) {
        lo = 128;
    } else {
        // Keeps t[lo] <= speed < t[hi], ending on the entry at or just below the speed. For 65710
        // that is 64, where t[64] = 65520.
        while (hi - lo > 1) {
            const int mid = (lo + hi) / 2;
            (t[mid] <= speed ? lo : hi) = mid;
        }
    }
    // The gap up to t[65] is 4888, so a step is 19 and 65710 gets fine 190 / 19 = 10, code 16394.
    // Among the low codes the gap can be under 256 (704 to 756 for codes 1 and 2); the step is
    // then 0 and must not be divided by.
    const int32_t step = (t[lo + 1] - t[lo]) / 256;
    const int32_t fine = step != 0 ? ((speed - t[lo]) / step) & 0xFF : 0;
    return lo * 256 + fine;
}

int32_t Ext422CodeToSpeed(uint8_t n, uint8_t fine) {
    const int32_t* t = Speeds().t;
    // Capped at 128 because the next line also reads entry i + 1, and 129 is the last.
    const int i = n > 128 ? 128 : n;
    return t[i] + fine * ((t[i + 1] - t[i]) / 256);
}

CExt422::CExt422(const char* keyPath) : CExt(keyPath) {
    // Set before the read of LastTCType below, for which it serves as the default.
    TimecodeType = kTcType30;
    const char* key = KeyPath();
    ReadOrStore(key, "DisableProlink", &DisableProlink);
    ReadOrStore(key, "DisableLouth", &DisableLouth);
    ReadOrStore(key, "DisableOdetics", &DisableOdetics);
    // Other protocols' channels: this one never speaks them.
    DisableProlink = DisableLouth = DisableOdetics = 1;
    ReadOrStore(key, "MaxLineErrors", &MaxLineErrors);
    ReadOrStore(key, "LastTCType", &TimecodeType);
    // The store works on int32_t while the member is a byte, so the value passes through a local;
    // Debug, an atomic, does the same.
    int32_t source = TimecodeSource;
    ReadOrStore(key, "LastTCSource", &source);
    TimecodeSource = uint8_t(source);
    int32_t debug = Debug.load();
    ReadOrStore(key, "Debug", &debug);
    Debug = debug;
    SetTimecodeSource(TimecodeSource);
    ReadOrStore(key, "DisableAutoEdit", &DisableAutoEdit);
    if (DisableAutoEdit != 0 && DisableAutoEdit != 1) {
        DisableAutoEdit = 0;
    }
    ReadOrStore(key, "EditFrames", &EditFrames);
    ReadOrStore(key, "EditMode", &EditMode);
    if (EditMode != 1 && EditMode != 2) {
        EditMode = 1;
    }
    ReadOrStore(key, "UseVTREditPreset", &UseVTREditPreset);
    // Starts one past the limit (13 gives 14), so it has to follow the read of MaxLineErrors.
    LineErrors = MaxLineErrors + 1;
    VideoChannels = 1;
    AudioChannels = 15;
    SettingsMs = uint32_t(bkClockMs());
}

// Calls this class's own Close while its members still exist; the base destructor could no longer
// reach it.
CExt422::~CExt422() { Close(); }

int CExt422::Open(int channelIndex) {
    ClipCommandsOn = 1;
    bkThreadSleep(20);
    CExt::Open(channelIndex);
    // The network setting is read by the base's Open: the longer patience
    // applies from this Open on.
    if (SlowNetworkComPort == 1) {
        MaxLineErrors = 50;
    }
    if (OpenPort() != kExtOk) {
        return 1;
    }
    // Computed again because the limit may just have risen to 50.
    LineErrors = MaxLineErrors + 1;
    return 0;
}

int CExt422::Close() {
    // The channel thread's requests (a time code type read, an edit mode
    // set) change what is stored here until the thread has ended: it is
    // stopped first.
    const int result = CExt::Close();
    // Of the settings, these three are written back on close.
    const char* key = KeyPath();
    TiXmlConfig::AccessDword(kConfigProcessStore, key, "EditMode", &EditMode, 1);
    TiXmlConfig::AccessDword(kConfigProcessStore, key, "LastTCType", &TimecodeType, 1);
    int32_t source = TimecodeSource;
    TiXmlConfig::AccessDword(kConfigProcessStore, key, "LastTCSource", &source, 1);
    ClosePort();
    return result;
}

void CExt422::Warning(const char* text) { bkMessage(kBkWarning, "WARNING(vExt422): %s\n", text); }

void CExt422::Status422(const char* text) { bkMessage(kBkStatus, "STATUS(vExt422): %s\n", text); }

// The first three reply bytes are cleared so that a failed transaction can't leave an earlier
// answer to be read as this one's. A null reply is passed on as null.
int CExt422::SendPacket(uint8_t* packet, uint8_t* reply) {
    if (reply) {
        reply[0] = reply[1] = reply[2] = 0;
    }
    return vExtSerial(this, packet, reply);
}

int CExt422::Send(const uint8_t* bytes, uint8_t* reply) {
    uint8_t packet[kSonyMaxPacket] = {};
    // The low four bits of CMD1 count the data bytes, so a count of 4 copies 6 bytes. Working on a
    // copy leaves the caller's packet unchanged.
    std::memcpy(packet, bytes, size_t((bytes[0] & 0x0F) + 2));
    return SendPacket(packet, reply);
}

int CExt422::Send(NinePinCommand command, std::initializer_list<uint8_t> data, uint8_t* reply) {
    // CMD1 carries the count of data bytes beside the group.
    uint8_t packet[kSonyMaxPacket] = {uint8_t(command.group | (data.size() & 0x0F)), command.cmd2};
    size_t i = 2;
    for (uint8_t byte : data) {
        if (i < kSonyMaxPacket - 1) {
            packet[i++] = byte;
        }
    }
    uint8_t scratch[kSonyMaxPacket];
    // A null reply still gets a buffer here, so this form waits for the answer; only the raw-bytes
    // form can send without waiting.
    return SendPacket(packet, reply ? reply : scratch);
}

int CExt422::Send(NinePinCommand command, uint8_t* reply) { return Send(command, {}, reply); }

void CExt422::Bcd(int32_t frames, uint8_t* out) {
    BkSectionLock hold(ChannelLock());
    BQWConvertTimecode(frames, uint32_t(TimecodeType) | kBcdPacket, out);
}

int32_t CExt422::FromBcd(const uint8_t* bytes) {
    BkSectionLock hold(ChannelLock());
    // Clears the bits above the BCD digits before converting: 0xA9 in the first byte becomes 0x29.
    const uint8_t masked[4] = {uint8_t(bytes[0] & 0x7F), uint8_t(bytes[1] & 0x7F), uint8_t(bytes[2] & 0x7F),
                               uint8_t(bytes[3] & 0x3F)};
    int32_t frames = 0;
    return BQWTimecodeToFrames(masked, uint32_t(TimecodeType) | kBcdPacket, &frames);
}

int CExt422::SendTimecode(NinePinCommand command, int32_t frames, uint8_t* reply) {
    uint8_t packet[kSonyMaxPacket] = {uint8_t(command.group | 4), command.cmd2};
    Bcd(frames, packet + 2);
    uint8_t scratch[kSonyMaxPacket];
    return SendPacket(packet, reply ? reply : scratch);
}

// Reads and discards up to 16 waiting bytes, then flushes the port; the read's result doesn't
// matter.
void CExt422::DropAndPurge() {
    uint8_t drop[16];
    uint32_t done = 0;
    ReadPort(drop, sizeof drop, &done);
    FlushPort(0, 0);
}

uint8_t CExt422::StatusByte(int index) {
    BkSectionLock hold(ChannelLock());
    // An index outside 0 to 48 answers 0, which a caller can't tell from a status byte that is
    // zero.
    return index >= 0 && index < 49 ? m_status[index] : 0;
}

void CExt422::EditPresetPacket(uint8_t* bytes) {
    BkSectionLock hold(ChannelLock());
    // Copies the two command bytes plus the counted data, 3 bytes for the initial one-byte preset;
    // the caller's buffer must hold the longest form.
    std::memcpy(bytes, m_editPreset, size_t((m_editPreset[0] & 0x0F) + 2));
}
