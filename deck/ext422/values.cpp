// The channel's value answers: the get and set of every value command it
// serves itself; the rest go to the base channel.
#include "deck/ext422/ext422private.h"
#include "system/byteorder.h"

using namespace ext422;

int CExt422::EditPresetSense(uint8_t* d1, uint8_t* d2) {
    uint8_t reply[kSonyMaxPacket];
    if (Send(kSenseEditPreset, {0x02}, reply) != 0) {
        return -1;
    }
    *d1 = reply[2];
    *d2 = reply[3];
    return 0;
}

int CExt422::ValueGet(int32_t command, BQWValueArgs& args) {
    int32_t* out0 = args.outCount > 0 ? args.out[0] : nullptr;
    uint8_t reply[kSonyMaxPacket];
    const auto text = [&args](const char* value) {
        if (args.text) {
            std::snprintf(args.text, args.textSize < kBQWValueTextSize ? args.textSize : kBQWValueTextSize, "%s", value);
        }
    };
    const auto converted = [this](int32_t raw) {
        uint8_t bytes[4];
        StoreLe32(bytes, uint32_t(raw));
        return FromBcd(bytes);
    };
    const auto sensePoint = [&](NinePinCommand sense) {
        if (Send(sense, reply) != 0) {
            return -1;
        }
        int32_t frames = 0;
        return int(BQWTimecodeToFrames(reply + 2, uint32_t(TimecodeType) | 0x301200u, &frames));
    };
    switch (command) {
    case 1: return converted(ReadTimecode(0));
    case 2: return -1;
    case 3: return converted(ReadTimecode(2));
    case 4: return ReadTimecode(4);
    case 5: return converted(ReadTimecode(3));
    case 6: return ReadTimecode(5);
    case kBQWValueTimecodeSource:
        if (out0) {
            *out0 = 7;
        }
        return TimecodeSource;
    case kBQWValueTimecodeType: return GetTimecodeType(out0);
    case 11: return sensePoint(kSenseInData);
    case 13: return sensePoint(kSenseOutData);
    case 15: return EditOnFrames;
    case 16: return EditOffFrames;
    case 17: {
        const int seconds = int(Preroll / BQWTimecodeFps(uint32_t(TimecodeType)));
        if (Send(kSensePrerollTime, reply) == 0 && reply[1] == 0x31) {
            Preroll = FromBcd(reply + 2);
        }
        return seconds;
    }
    case 18: return Postroll / 30;
    case 19:
        m_autoMode = (StatusByte(3) & 0x80) ? 1 : 0;
        return m_autoMode.load();
    case 20: return PlayDelay;
    case 100: case 101: case 102: return AudioChannels;
    case 103: case 105: case 104: case 106: case 107: {
        if (CheckLink(true) != 0) {
            return -1;
        }
        uint8_t d1 = 0, d2 = 0;
        if (EditPresetSense(&d1, &d2) != 0) {
            return -1;
        }
        return command == 103 || command == 106 ? d2 : (d1 >> 4) & 1;
    }
    case 109: return EditMode;
    case 200: case 201:
        if (args.outCount > 0) {
            *args.out[args.outCount - 1] = 32;
        }
        return -1;
    case 605:
        if (CheckLink(true) != 0 || Send(kSense23, {0x00, 0x02}, reply) != 0) {
            return -1;
        }
        return int(LoadLe32(reply + 2));
    case 900: {
        int32_t* o = out0;
        const int32_t t = TimecodeType;
        if (t == 1 || t == 128 || t == 132) {
            if (o) *o = 64;
            return 1;
        }
        if (t == 8 || t == 16) {
            if (o) *o = 2;
            return 295715353;
        }
        if (o) *o = 1;
        return 287326749;
    }
    case 914: text("Sony422"); return DeviceType.load() + 65536;
    case 916: return -1;
    case 1000:
        if (CheckLink(true) != 0) {
            return -1;
        }
        // Whoever asks whether the deck is local is about to rely on it
        // (a job begins, or the user is told): the deck is asked now, not
        // the status the last poll left, which may be from before the
        // switch. A deck that does not answer keeps the last bytes.
        if (DecodeStatus() < 0) {
            return -1;
        }
        return StatusByte(0) & 1;
    case 1003:
        if (CheckLink(true) != 0) {
            return -1;
        }
        DecodeStatus();
        if (StatusByte(8) & 1) {
            return 1;
        }
        return Send(kSense3E, reply) != 0 ? -1 : reply[3];
    case 1009: return -1;
    case 1014: {
        const uint64_t now = bkClockMs();
        uint32_t stamp = 0;
        {
            // The status thread writes the stamp under the channel lock.
            BkSectionLock hold(ChannelLock());
            stamp = SyncChannel() ? uint32_t(SyncChannel()->GetTimeStamp()) : 0;
        }
        if (out0) {
            *out0 = int32_t(uint32_t(now) - (uint32_t(now) - stamp) % 33);
        }
        return 0;
    }
    case 60000: {
        char version[32];
        std::snprintf(version, sizeof version, "%d.%d.%d", 4, 0, 142);
        text(version);
        return 1;
    }
    case 60001: text("1.0.0LE"); return 1;
    case 60002: text("Ext Sony VTR 422"); return 0;
    case 60003: {
        char name[64];
        GetVtrName(name, sizeof name);
        text(name);
        return 0;
    }
    case 60004: {
        char name[64];
        std::snprintf(name, sizeof name, "Ext. %d on Com %d ", int(ChannelIndex), int(ComPort));
        text(name);
        return 0;
    }
    case 65536: {
        BQWValueArgs none;
        for (int i = 0; i < args.outCount && i < 3; ++i) {
            if (args.out[i] && *args.out[i] != 0) {
                *args.out[i] = i == 0 ? ValueGet(100, none) : i == 1 ? AudioChannels : -1;
            }
        }
        return 1;
    }
    case 65537: return CheckReady();
    case 65540: return int32_t(SettingsMs.load());
    case 90: case 91: case 92: case 95: return ValueClip(command, args);
    default: return CExt::ValueGet(command, args);
    }
}

int CExt422::ValueClip(int32_t command, BQWValueArgs& args) {
    BQWCommand* r = args.record;
    if (r == nullptr) {
        return -1;
    }
    if (command == 95) {
        if (!ClipCommandsOn.load()) {
            return -1;
        }
        r->Value1 = 1;
        r->Value2 = 0;
        r->Value3 = 0;
        uint8_t reply[kSonyMaxPacket];
        if (r->text[0] == '\0' || r->text[0] == ' ') {
            if (Send(kClipNameRequest, reply) == 0) {
                std::memcpy(r->text, reply + 2, 8);
                r->text[8] = '\0';
            }
        }
        uint8_t packet[kSonyMaxPacket] = {0xA8, 0x17};
        PacketName(r->text, packet + 2);
        if (SendPacket(packet, reply) != 0 || reply[0] != 0x84 || reply[1] != 0x17) {
            return 0;
        }
        r->Value3 = FromBcd(reply + 2);
        return r->Value3;
    }
    if (command == 90 && !ClipNamesOn.load()) {
        return -1;
    }
    const bool empty = r->text[0] == '\0' || std::strncmp(r->text, "        ", 8) == 0;
    const int32_t kind = command == 92 ? 0 : command == 91 ? 1 : (empty ? 1 : 0);
    if (GetClipName(r->text, kind) == 0) {
        r->flags |= kBQWFlagClipName;
        if (command != 92) {
            r->Value2 = 0;
            BQWCleanName(r->text, 8);
        }
        return 1;
    }
    if (command != 92) {
        r->text[0] = '\0';
        r->flags = 0;
        r->Value1 = 0;
    }
    return -1;
}

int CExt422::ValueSet(int32_t command, BQWValueArgs& args) {
    const int32_t v = args.inCount > 0 ? args.in[args.inCount - 1] : 0;
    uint8_t reply[kSonyMaxPacket];
    const char* key = KeyPath();
    switch (command) {
    case 2: case 3: case 5: case 1009: return -1;
    case kBQWValueTimecodeSource: return SetTimecodeSource(v);
    case kBQWValueTimecodeType: return SetTimecodeType(v);
    case 11: case 13: {
        const bool isIn = command == 11;
        if (v == -2) {
            return Send(isIn ? kCmdInReset : kCmdOutReset, reply) != 0 ? -1 : 1;
        }
        if (v == -1) {
            if (Send(isIn ? kCmdInEntry : kCmdOutEntry, reply) != 0) {
                return -1;
            }
            return isIn ? FromBcd(reply + 2) : 1;
        }
        return SendTimecode(isIn ? kCmdInDataPreset : kCmdOutDataPreset, v, reply) != 0 ? -1 : 1;
    }
    case 15:
        EditOnFrames = v;
        TiXmlConfig::AccessDword(kConfigProcessStore, key, "EditOn", &EditOnFrames, 1);
        return 0;
    case 16:
        EditOffFrames = v;
        TiXmlConfig::AccessDword(kConfigProcessStore, key, "EditOff", &EditOffFrames, 1);
        return 0;
    case 17:
        Preroll = int32_t(v * BQWTimecodeFps(uint32_t(TimecodeType)));
        TiXmlConfig::AccessDword(kConfigProcessStore, key, "Preroll", &Preroll, 1);
        SendTimecode(kCmdPrerollTimePreset, Preroll, reply);
        return 0;
    case 18:
        Postroll = v * 30;
        TiXmlConfig::AccessDword(kConfigProcessStore, key, "Postroll", &Postroll, 1);
        return 0;
    case 19: {
        if (v == m_autoMode.load()) {
            return 0;
        }
        if (Send(v ? kCmdAutoModeOn : kCmdAutoModeOff, reply) == 0) {
            BkSectionLock hold(ChannelLock());
            m_status[3] = uint8_t(v ? (m_status[3] | 0x80) : (m_status[3] & 0x7F));
            m_autoMode = v ? 1 : 0;
            return 0;
        }
        m_autoMode = 0;
        return -1;
    }
    case 20: PlayDelay = v; return 0;
    case 106: case 107: {
        if (CheckLink(true) != 0) {
            return -1;
        }
        uint8_t d1 = 0, d2 = 0;
        EditPresetSense(&d1, &d2);
        BQWCommand r;
        BQWInitCommand(&r);
        r.Operation = kBQWEndEdit;
        r.flags = kBQWFlagKeepParams;
        r.Param1 = command == 106 ? (d1 >> 4) & 1 : v;
        r.Param2 = command == 106 ? v : d2;
        r.Param3 = -1;
        return EeSwitch(&r);
    }
    case 109: {
        EditMode = v;
        if (v != 0) {
            return 1;
        }
        BkSectionLock hold(ChannelLock());
        m_editPreset[0] = 0x41;
        m_editPreset[2] = 0;
        if (SendPacket(m_editPreset, reply) == 0) {
            return 1;
        }
        bkMessage(kBkWarning, "WARNING(vExtValCmd): %s\n", "Set edit preset failed");
        return -1;
    }
    case 400:
        if (CheckLink(true) != 0) {
            return -1;
        }
        if (v == 0 || v == 1 || v == 2 || v == 4 || v == 8 || v == 16) {
            return Send(kCmdSelect50, {0x00}, reply) == 0 ? 1 : 0;
        }
        return 0;
    case 605: {
        if (CheckLink(true) != 0) {
            return -1;
        }
        BkSectionLock hold(ChannelLock());
        if (v != 0) {
            m_twoBytePreset[0] = 0x42;
            m_twoBytePreset[2] = uint8_t(v);
            m_twoBytePreset[3] = 0;
            return -1;
        }
        m_twoBytePreset[0] = 0x40;
        return SendPacket(m_twoBytePreset, reply) == 0 ? 1 : -1;
    }
    case 902: case 903: {
        if (CheckLink(true) != 0) {
            return -1;
        }
        BkSectionLock hold(ChannelLock());
        if (command == 902) {
            m_settingsPacket[3] = uint8_t(v);
            m_settingsPacket[4] = m_settingsPacket[5] = m_settingsPacket[6] = 0;
        } else {
            m_settingsPacket[0] = 0xA4;
            StoreLe32(m_settingsPacket + 2, uint32_t(v));
        }
        return SendPacket(m_settingsPacket, reply) == 0 ? 1 : -1;
    }
    case 1003:
        if (CheckLink(true) != 0) {
            return -1;
        }
        return Send(kCmdSelect3E, {uint8_t(v == 0 ? 0 : v == 1 ? 1 : 0xFF)}, reply) == 0 ? 1 : -1;
    case 1017: case 1018: case 1019: case 1020:
        if (CheckLink(true) != 0) {
            return -1;
        }
        static constexpr NinePinCommand kSelects[] = {kCmdSelect32, kCmdSelect33, kCmdSelect34, kCmdSelect35};
        return Send(kSelects[command - 1017], {uint8_t(v)}, reply);
    case 1021:
        if (CheckLink(true) != 0) {
            return -1;
        }
        return Send(v != 0 ? kCmdSwitchOn48 : kCmdSwitchOff49, reply);
    case 65537: {
        char name[16] = {};
        if (v != 0 || GetClipName(name, 1) != 0) {
            ClipCommandsOn = 0;
            return 0;
        }
        ClipCommandsOn = 1;
        return 1;
    }
    default: return CExt::ValueSet(command, args);
    }
}
