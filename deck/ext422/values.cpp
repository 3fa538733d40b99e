// The channel's value answers: the get and set of every value command it
// serves itself, one row each in its table; the rest go to the base channel.
#include "deck/ext422/ext422private.h"
#include "system/byteorder.h"

using namespace ext422;

namespace {

// The preset bit of the video channel in the first data byte of EDIT PRESET.
constexpr int kVideoPresetShift = 4;
// The host's time-base codes the channel names for its timecode types
// (nominal rate in the low 9 bits): 25 frames and 29.97 frames.
constexpr int32_t kHostTimeBase25 = 0x11A04219;
// The low 9 bits of 0x1120421D are 0x01D, that is 29, so 29.97 is held rounded down; those of
// 0x11A04219 are 0x019, that is 25.
constexpr int32_t kHostTimeBase2997 = 0x1120421D;
// The frame-time value steps in whole NTSC frames of milliseconds.
constexpr uint32_t kFrameStepMs = 33;
// Auto mode: status byte 3 bit 7.
constexpr uint8_t kAutoModeBit = 0x80;

// The text is cut to the smaller of the caller's size and kBQWValueTextSize, and snprintf ends it
// with a zero within that size. Without a buffer nothing is written, so a getter can call this
// without checking whether text was wanted.
void Text(BQWValueArgs& args, const char* value) {
    if (args.text) {
        std::snprintf(args.text, args.textSize < kBQWValueTextSize ? args.textSize : kBQWValueTextSize, "%s", value);
    }
}

// Null when the caller passed no out words. A getter has to test the result before writing through
// it, and still gives its return value when there is nowhere to put the extra word.
int32_t* Out0(BQWValueArgs& args) { return args.outCount > 0 ? args.out[0] : nullptr; }

}  // namespace

// Answers the same table on every call: the rows are compile-time constants, and the table joined
// from them and the base channel's is built once, on the first call.
const BQWValueTable& CExt422::ValueTable() const {
    using C = CExt422;
    // A row holds the first and last command number, a name, the get handler and the set handler.
    // A handler shared by several numbers is given the command to tell them apart: 103 to 107 all
    // reach EditPresetGet, but only 106 and 107 have a set. A handler's own tests on the command
    // rely on these ranges, so change both together.
    static constexpr BQWValueRow kRows[] = {
        {1, 1, "timer-1 time", BQWValueCall<&C::TimecodeGet>, nullptr},
        {2, 2, "stored time", BQWValueNotSupported, BQWValueNotSupported},
        {3, 3, "LTC time", BQWValueCall<&C::TimecodeGet>, BQWValueNotSupported},
        {4, 4, "LTC user bits", BQWValueCall<&C::UserBitsGet>, nullptr},
        {5, 5, "VITC time", BQWValueCall<&C::TimecodeGet>, BQWValueNotSupported},
        {6, 6, "VITC user bits", BQWValueCall<&C::UserBitsGet>, nullptr},
        {kBQWValueTimecodeSource, kBQWValueTimecodeSource, "timecode source", BQWValueCall<&C::SourceGet>,
         BQWValueCall<&C::SourceSet>},
        {kBQWValueTimecodeType, kBQWValueTimecodeType, "timecode type", BQWValueCall<&C::TypeGet>,
         BQWValueCall<&C::TypeSet>},
        {kBQWValueInPoint, kBQWValueInPoint, "in point", BQWValueCall<&C::PointGet>, BQWValueCall<&C::PointSet>},
        {kBQWValueOutPoint, kBQWValueOutPoint, "out point", BQWValueCall<&C::PointGet>, BQWValueCall<&C::PointSet>},
        {kBQWValueEditOn, kBQWValueEditOff, "edit on and off delays", BQWValueCall<&C::EditDelayGet>,
         BQWValueCall<&C::EditDelaySet>},
        {kBQWValuePreroll, kBQWValuePreroll, "preroll", BQWValueCall<&C::PrerollGet>, BQWValueCall<&C::PrerollSet>},
        {kBQWValuePostroll, kBQWValuePostroll, "postroll", BQWValueCall<&C::PostrollGet>,
         BQWValueCall<&C::PostrollSet>},
        {kBQWValueAutoMode, kBQWValueAutoMode, "auto mode", BQWValueCall<&C::AutoModeGet>,
         BQWValueCall<&C::AutoModeSet>},
        {kBQWValuePlayDelay, kBQWValuePlayDelay, "play delay", BQWValueCall<&C::PlayDelayGet>,
         BQWValueCall<&C::PlayDelaySet>},
        {90, 92, "clip names", BQWValueCall<&C::ClipValueGet>, nullptr},
        {95, 95, "clip duration", BQWValueCall<&C::ClipValueGet>, nullptr},
        {kBQWValueAudioA, kBQWValueAudioC, "audio channels", BQWValueCall<&C::AudioChannelsGet>, nullptr},
        {103, 105, "edit presets", BQWValueCall<&C::EditPresetGet>, nullptr},
        {106, 107, "edit presets", BQWValueCall<&C::EditPresetGet>, BQWValueCall<&C::EditPresetSet>},
        {kBQWValueEditMode, kBQWValueEditMode, "edit mode", BQWValueCall<&C::EditModeGet>,
         BQWValueCall<&C::EditModeSet>},
        {200, 201, "reference", BQWValueCall<&C::ReferenceGet>, nullptr},
        {400, 400, "select 50", nullptr, BQWValueCall<&C::Select50Set>},
        {605, 605, "two-byte preset", BQWValueCall<&C::TwoBytePresetGet>, BQWValueCall<&C::TwoBytePresetSet>},
        {kBQWValueHostTimeBase, kBQWValueHostTimeBase, "host time base", BQWValueCall<&C::TimeBaseGet>, nullptr},
        {902, 903, "settings packet", nullptr, BQWValueCall<&C::SettingsPacketSet>},
        {kBQWValueDevice, kBQWValueDevice, "device", BQWValueCall<&C::DeviceGet>, nullptr},
        {916, 916, "not offered", BQWValueNotSupported, nullptr},
        {kBQWValueDeckLocal, kBQWValueDeckLocal, "deck local", BQWValueCall<&C::LocalGet>, nullptr},
        {1003, 1003, "select 3E", BQWValueCall<&C::Select3EGet>, BQWValueCall<&C::Select3ESet>},
        {1009, 1009, "not offered", BQWValueNotSupported, BQWValueNotSupported},
        {kBQWValueFrameTime, kBQWValueFrameTime, "frame time", BQWValueCall<&C::FrameTimeGet>, nullptr},
        {1017, 1020, "selects 32 to 35", nullptr, BQWValueCall<&C::SelectSet>},
        {1021, 1021, "switch 48/49", nullptr, BQWValueCall<&C::SwitchSet>},
        {kBQWValueVersion, kBQWValueVersion, "version", BQWValueCall<&C::VersionGet>, nullptr},
        {kBQWValueEdition, kBQWValueEdition, "edition", BQWValueCall<&C::EditionGet>, nullptr},
        {kBQWValueName, kBQWValueName, "channel name", BQWValueCall<&C::NameGet>, nullptr},
        {kBQWValueModel, kBQWValueModel, "deck model", BQWValueCall<&C::ModelGet>, nullptr},
        {kBQWValuePortName, kBQWValuePortName, "channel and port", BQWValueCall<&C::PortNameGet>, nullptr},
        {kBQWValueAudioWords, kBQWValueAudioWords, "audio words", BQWValueCall<&C::AudioWordsGet>, nullptr},
        {kBQWValueClipCommands, kBQWValueClipCommands, "clip commands", BQWValueCall<&C::ReadyGet>,
         BQWValueCall<&C::ClipCommandsSet>},
        {kBQWValueSettingsTime, kBQWValueSettingsTime, "settings time", BQWValueCall<&C::SettingsTimeGet>, nullptr},
    };
    // A new row has to go in at the place of its number, or the build stops here.
    static_assert(BQWRowsInOrder(kRows), "value rows in command order");
    // The qualified call fetches the base class's table. A plain ValueTable() would be dispatched
    // back to this override while its static is still being initialised.
    static const BQWValueTable kTable = BQWMakeValueTable(&CExt::ValueTable(), kRows);
    return kTable;
}

// Asks the deck for both edit preset bytes. The reply opens with two command bytes, so the data
// starts at index 2. On failure the outputs are left untouched, which is why the callers set them
// to 0 first.
int CExt422::EditPresetSense(uint8_t* d1, uint8_t* d2) {
    uint8_t reply[kSonyMaxPacket];
    if (Send(kSenseEditPreset, {0x02}, reply) != kExtOk) {
        return kExtFailed;
    }
    *d1 = reply[2];
    *d2 = reply[3];
    return kExtOk;
}

// ---- Timecode and identity ---------------------------------------------------

// Times read in 9-pin order, converted with the channel's type.
int CExt422::TimecodeGet(int32_t command, BQWValueArgs&) {
    // The table sends only 1, 3 and 5 here, so the final case stands for 5. Another timecode row
    // would need its own case, or it would read VITC.
    const int32_t kind = command == 1 ? kExtTimer1 : command == 3 ? kExtLtc : kExtVitc;
    uint8_t bytes[4];
    // ReadTimecode packs the four bytes into one integer with the first in the low 8 bits. Storing
    // it little-endian gives FromBcd the bytes in their order on any host: 0x01020304 becomes 04
    // 03 02 01.
    StoreLe32(bytes, uint32_t(ReadTimecode(kind)));
    return FromBcd(bytes);
}

// User bits: the four raw bytes.
int CExt422::UserBitsGet(int32_t command, BQWValueArgs&) {
    return ReadTimecode(command == 4 ? kExtLtcUserBits : kExtVitcUserBits);
}

int CExt422::SourceGet(int32_t, BQWValueArgs& args) {
    // The out word carries the sources on offer and the return value the one in use, so a caller
    // without out words still learns the current source.
    if (int32_t* out = Out0(args)) {
        *out = kExtTimecodeSourcesOffered;
    }
    return TimecodeSource;
}
int CExt422::SourceSet(int32_t, BQWValueArgs& args) { return SetTimecodeSource(LastIn(args)); }

// With no out words Out0 hands on a null pointer, so GetTimecodeType has to accept one.
int CExt422::TypeGet(int32_t, BQWValueArgs& args) { return GetTimecodeType(Out0(args)); }
int CExt422::TypeSet(int32_t, BQWValueArgs& args) { return SetTimecodeType(LastIn(args)); }

int CExt422::DeviceGet(int32_t, BQWValueArgs& args) {
    Text(args, "Sony422");
    // The device type is offset by 65536: type 5 answers 65541. The caller takes the offset off
    // again to get the type.
    return DeviceType.load() + 65536;
}

int CExt422::VersionGet(int32_t, BQWValueArgs& args) {
    char text[32];
    // The text comes out as 4.0.142. The return value is a fixed 1, so the version itself is only
    // in the text.
    std::snprintf(text, sizeof text, "%d.%d.%d", 4, 0, 142);
    Text(args, text);
    return 1;
}

int CExt422::EditionGet(int32_t, BQWValueArgs& args) {
    Text(args, "1.0.0LE");
    return 1;
}

int CExt422::NameGet(int32_t, BQWValueArgs& args) {
    Text(args, "Ext Sony VTR 422");
    return 0;
}

int CExt422::ModelGet(int32_t, BQWValueArgs& args) {
    char text[64];
    GetVtrName(text, sizeof text);
    Text(args, text);
    return 0;
}

int CExt422::PortNameGet(int32_t, BQWValueArgs& args) {
    char text[64];
    // Channel 0 on port 1 reads "Ext. 0 on Com 1 ", with the space at the end, which matters to
    // anyone comparing the text.
    std::snprintf(text, sizeof text, "Ext. %d on Com %d ", int(ChannelIndex), int(ComPort));
    Text(args, text);
    return 0;
}

// The answer has 32 signed bits, so a time from 0x80000000 on reads as negative. Compare two
// answers as unsigned numbers.
int CExt422::SettingsTimeGet(int32_t, BQWValueArgs&) { return int32_t(SettingsMs.load()); }

// The host's time base of the channel's timecode type; the out word names
// the family (64 film, 2 PAL, 1 NTSC).
int CExt422::TimeBaseGet(int32_t, BQWValueArgs& args) {
    int32_t* out = Out0(args);
    // One copy of the type serves all the tests, so the out word and the return value describe the
    // same type even if it is changed meanwhile.
    const int32_t t = TimecodeType;
    // The film types answer a plain 1 and not a time-base code, so a caller has to look at the
    // family word before using the return value as a code.
    if (t == kTcType24 || t == kTcType23976 || t == kTcType23976Pulldown) {
        if (out) *out = 64;
        return 1;
    }
    // 50 frames shares the code of 25; the answer alone does not tell the two apart.
    if (t == kTcType25 || t == kTcType50) {
        if (out) *out = 2;
        return kHostTimeBase25;
    }
    // Every type not tested above ends here and is reported as 29.97.
    if (out) *out = 1;
    return kHostTimeBase2997;
}

// ---- Points, preroll and modes -----------------------------------------------

int CExt422::PointGet(int32_t command, BQWValueArgs&) {
    uint8_t reply[kSonyMaxPacket];
    if (Send(command == kBQWValueInPoint ? kSenseInData : kSenseOutData, reply) != kExtOk) {
        return -1;
    }
    int32_t frames = 0;
    // The time follows the two command bytes of the reply. It is BCD in packet order, and the
    // flags added to the type tell the conversion that the drop-frame and colour-frame bits may be
    // set among the digits.
    return int(BQWTimecodeToFrames(reply + 2, uint32_t(TimecodeType) | kBcdPacket | kTcBcdDropFlag | kTcBcdColourFlag,
                                   &frames));
}

// -2 resets the point, -1 enters the deck's position, any other value presets it.
int CExt422::PointSet(int32_t command, BQWValueArgs& args) {
    const int32_t v = LastIn(args);
    const bool isIn = command == kBQWValueInPoint;
    uint8_t reply[kSonyMaxPacket];
    // The two special values are taken out before the preset below, so neither can be sent to the
    // deck as a time.
    if (v == kExtPointReset) {
        return Send(isIn ? kCmdInReset : kCmdOutReset, reply) != kExtOk ? -1 : 1;
    }
    if (v == kExtPointEntry) {
        if (Send(isIn ? kCmdInEntry : kCmdOutEntry, reply) != kExtOk) {
            return -1;
        }
        // The in entry answers the time found in the deck's reply, the out entry only 1. A caller
        // that needs the out time reads it back with PointGet.
        return isIn ? FromBcd(reply + 2) : 1;
    }
    return SendTimecode(isIn ? kCmdInDataPreset : kCmdOutDataPreset, v, reply) != kExtOk ? -1 : 1;
}

int CExt422::EditDelayGet(int32_t command, BQWValueArgs&) {
    return command == kBQWValueEditOn ? EditOnFrames : EditOffFrames;
}
int CExt422::EditDelaySet(int32_t command, BQWValueArgs& args) {
    // The reference binds to the member itself, so the assignment changes the running value and
    // the call after it stores that same variable under the matching name.
    int32_t& frames = command == kBQWValueEditOn ? EditOnFrames : EditOffFrames;
    frames = LastIn(args);
    TiXmlConfig::AccessDword(kConfigProcessStore, KeyPath(), command == kBQWValueEditOn ? "EditOn" : "EditOff", &frames,
                             1);
    return 0;
}

// The old preroll answers; the deck's own replaces it for the next read.
int CExt422::PrerollGet(int32_t, BQWValueArgs&) {
    // Worked out before the deck is asked, so a preroll changed at the deck shows one read later.
    // The fraction is dropped: 125 frames at 25 a second answer 5, and so do 149.
    const int seconds = int(Preroll / BQWTimecodeFps(uint32_t(TimecodeType)));
    uint8_t reply[kSonyMaxPacket];
    // The second command byte must be that of a preroll answer. A plain acknowledge also counts as
    // a good exchange, and its bytes must not be taken for a time.
    if (Send(kSensePrerollTime, reply) == kExtOk && reply[1] == kSensePrerollTime.cmd2) {
        Preroll = FromBcd(reply + 2);
    }
    return seconds;
}

int CExt422::PrerollSet(int32_t, BQWValueArgs& args) {
    // Seconds come in and frames are kept: 5 at 25 frames a second becomes 125. The count depends
    // on the timecode type in force now and is not recalculated here when the type changes later.
    Preroll = int32_t(LastIn(args) * BQWTimecodeFps(uint32_t(TimecodeType)));
    TiXmlConfig::AccessDword(kConfigProcessStore, KeyPath(), "Preroll", &Preroll, 1);
    uint8_t reply[kSonyMaxPacket];
    // The deck's answer does not change the result. The new preroll is already in the member and
    // the settings, and 0 is returned either way.
    SendTimecode(kCmdPrerollTimePreset, Preroll, reply);
    return 0;
}

// Postroll is kept in frames of 30 a second whatever the type.
int CExt422::PostrollGet(int32_t, BQWValueArgs&) { return Postroll / 30; }
int CExt422::PostrollSet(int32_t, BQWValueArgs& args) {
    // 5 seconds are kept as 150 frames. The get divides by the same 30, so whole seconds come back
    // unchanged; the two factors have to stay equal.
    Postroll = LastIn(args) * 30;
    TiXmlConfig::AccessDword(kConfigProcessStore, KeyPath(), "Postroll", &Postroll, 1);
    return 0;
}

int CExt422::AutoModeGet(int32_t, BQWValueArgs&) {
    // Taken from the status bytes already held, with no exchange, so it is as old as they are. It
    // also refreshes m_autoMode, which AutoModeSet compares with.
    m_autoMode = (StatusByte(3) & kAutoModeBit) ? 1 : 0;
    return m_autoMode.load();
}

int CExt422::AutoModeSet(int32_t, BQWValueArgs& args) {
    const int32_t v = LastIn(args);
    // A request for the mode already noted sends nothing. The comparison is with the value itself,
    // so a 2 while the mode is on does send the on command again.
    if (v == m_autoMode.load()) {
        return 0;
    }
    uint8_t reply[kSonyMaxPacket];
    if (Send(v ? kCmdAutoModeOn : kCmdAutoModeOff, reply) == kExtOk) {
        BkSectionLock hold(ChannelLock());
        // The held status byte is changed along with the flag; otherwise AutoModeGet would read
        // the old bit until the next status arrives and put the flag back. Switching on turns 0x01
        // into 0x81, switching off turns it back, and the other seven bits stay. The lock keeps
        // this read and write in one piece.
        m_status[3] = uint8_t(v ? (m_status[3] | kAutoModeBit) : (m_status[3] & ~kAutoModeBit));
        m_autoMode = v ? 1 : 0;
        return 0;
    }
    m_autoMode = 0;
    return -1;
}

int CExt422::PlayDelayGet(int32_t, BQWValueArgs&) { return PlayDelay; }
// Kept only in the member. Unlike EditDelaySet, this stores nothing in the settings.
int CExt422::PlayDelaySet(int32_t, BQWValueArgs& args) {
    PlayDelay = LastIn(args);
    return 0;
}

int CExt422::AudioChannelsGet(int32_t, BQWValueArgs&) { return AudioChannels; }

// 103 and 106 the audio preset (second data byte), 104 and 107 the video
// preset bit; 105 reads as the video one.
int CExt422::EditPresetGet(int32_t command, BQWValueArgs&) {
    // A lost link gets its own answer, so the caller can tell it from a deck that is connected but
    // fails the sense, which answers -1.
    if (CheckLink(true) != kExtOk) {
        return kExtLinkDown;
    }
    uint8_t d1 = 0, d2 = 0;
    if (EditPresetSense(&d1, &d2) != kExtOk) {
        return -1;
    }
    // The audio preset is the whole second byte, the video one a single bit of the first: 0x10
    // shifted by 4 answers 1, 0x20 answers 0.
    return command == 103 || command == 106 ? d2 : (d1 >> kVideoPresetShift) & 1;
}

// A preset change runs as an end-of-edit record carrying both presets.
int CExt422::EditPresetSet(int32_t command, BQWValueArgs& args) {
    if (CheckLink(true) != kExtOk) {
        return kExtLinkDown;
    }
    const int32_t v = LastIn(args);
    uint8_t d1 = 0, d2 = 0;
    EditPresetSense(&d1, &d2);
    BQWCommand r;
    BQWInitCommand(&r);
    r.Operation = kBQWEndEdit;
    r.flags = kBQWFlagKeepParams;
    // Each command replaces one preset and carries the other over as the deck reported it. With
    // 0x10 and 3 read, 106 set to 5 gives Param1 1 and Param2 5, while 107 set to 0 gives 0 and 3.
    r.Param1 = command == 106 ? (d1 >> kVideoPresetShift) & 1 : v;
    r.Param2 = command == 106 ? v : d2;
    r.Param3 = -1;
    return EeSwitch(&r);
}

int CExt422::EditModeGet(int32_t, BQWValueArgs&) { return EditMode; }

int CExt422::EditModeSet(int32_t, BQWValueArgs& args) {
    const int32_t v = LastIn(args);
    // The mode is taken over before anything is sent and stays even if the deck refuses the
    // preset. Only mode 0 talks to the deck, to clear its preset; any other value answers 1 at
    // once.
    EditMode = v;
    if (v != 0) {
        return 1;
    }
    uint8_t reply[kSonyMaxPacket];
    // m_editPreset belongs to the channel and not to this call, so it is filled and sent under one
    // hold of the lock. Otherwise another thread could change it between the two.
    BkSectionLock hold(ChannelLock());
    // The 1 is the number of data bytes and goes into the low bits of the first command byte, from
    // which the packet's length is worked out. The single data byte is the 0 at index 2.
    m_editPreset[0] = NinePinCmd1(kCmdEditPreset, 1);
    m_editPreset[2] = 0;
    if (SendPacket(m_editPreset, reply) == kExtOk) {
        return 1;
    }
    bkMessage(kBkWarning, "WARNING(vExtValCmd): %s\n", "Set edit preset failed");
    return -1;
}

// ---- Other values --------------------------------------------------------------

int CExt422::ReferenceGet(int32_t, BQWValueArgs& args) {
    // The value goes into the last out word, not the first: with three of them it is out[2].
    if (args.outCount > 0) {
        *args.out[args.outCount - 1] = 32;
    }
    return -1;
}

int CExt422::Select50Set(int32_t, BQWValueArgs& args) {
    if (CheckLink(true) != kExtOk) {
        return kExtLinkDown;
    }
    const int32_t v = LastIn(args);
    if (v == 0 || v == 1 || v == 2 || v == 4 || v == 8 || v == 16) {
        uint8_t reply[kSonyMaxPacket];
        return Send(kCmdSelect50, {0x00}, reply) == kExtOk ? 1 : 0;
    }
    return 0;
}

int CExt422::TwoBytePresetGet(int32_t, BQWValueArgs&) {
    uint8_t reply[kSonyMaxPacket];
    // The link is tested first, so nothing is sent on a dead one. Unlike in TwoBytePresetSet, a
    // lost link answers -1 here, the same as a failed sense.
    if (CheckLink(true) != kExtOk || Send(kSense23, {0x00, 0x02}, reply) != kExtOk) {
        return -1;
    }
    return int(LoadLe32(reply + 2));
}

// 0 sends the packet in its reset form; any other value is only kept as its data.
int CExt422::TwoBytePresetSet(int32_t, BQWValueArgs& args) {
    if (CheckLink(true) != kExtOk) {
        return kExtLinkDown;
    }
    const int32_t v = LastIn(args);
    BkSectionLock hold(ChannelLock());
    if (v != 0) {
        // Two data bytes, of which the value fills only the first: 0x1234 is kept as 34 00.
        m_twoBytePreset[0] = NinePinCmd1(kCmdPreset99, 2);
        m_twoBytePreset[2] = uint8_t(v);
        m_twoBytePreset[3] = 0;
        return -1;
    }
    // With a count of 0 the packet is just the two command bytes and the checksum, so the data
    // bytes are not sent.
    m_twoBytePreset[0] = NinePinCmd1(kCmdPreset99, 0);
    uint8_t reply[kSonyMaxPacket];
    return SendPacket(m_twoBytePreset, reply) == kExtOk ? 1 : -1;
}

// 902 fills the byte after the one the short form sends; 903 switches the
// packet to its four-byte form.
int CExt422::SettingsPacketSet(int32_t command, BQWValueArgs& args) {
    if (CheckLink(true) != kExtOk) {
        return kExtLinkDown;
    }
    const int32_t v = LastIn(args);
    BkSectionLock hold(ChannelLock());
    if (command == 902) {
        // The first command byte is left alone, so the length sent is whatever was set before.
        // Once 903 has run, 902 sends the four-byte form too, with byte 2 still from that call.
        m_settingsPacket[3] = uint8_t(v);
        m_settingsPacket[4] = m_settingsPacket[5] = m_settingsPacket[6] = 0;
    } else {
        m_settingsPacket[0] = NinePinCmd1(kClipSettings, 4);
        // The value goes out low byte first: 0x01020304 fills bytes 2 to 5 with 04 03 02 01.
        StoreLe32(m_settingsPacket + 2, uint32_t(v));
    }
    uint8_t reply[kSonyMaxPacket];
    return SendPacket(m_settingsPacket, reply) == kExtOk ? 1 : -1;
}

// Whoever asks whether the deck is local is about to rely on it (a job
// begins, or the user is told): the deck is asked now, not the status the
// last poll left, which may be from before the switch. A deck that refuses
// or does not answer has not said, and the last bytes are no answer either.
int CExt422::LocalGet(int32_t, BQWValueArgs&) {
    if (CheckLink(true) != kExtOk) {
        return kExtLinkDown;
    }
    if (DecodeStatus() != kExtOk) {
        return -1;
    }
    // Only bit 0 counts. The other bits are masked off, so a good answer is 0 or 1 and cannot be
    // mistaken for the -1 above.
    return StatusByte(0) & 1;
}

int CExt422::Select3EGet(int32_t, BQWValueArgs&) {
    if (CheckLink(true) != kExtOk) {
        return kExtLinkDown;
    }
    DecodeStatus();
    // The status is renewed first, and a set bit 0 in byte 8 settles the answer as 1 without a
    // further exchange. Otherwise the deck is asked directly and the second data byte is the
    // answer.
    if (StatusByte(8) & 1) {
        return 1;
    }
    uint8_t reply[kSonyMaxPacket];
    return Send(kSense3E, reply) != kExtOk ? -1 : reply[3];
}

int CExt422::Select3ESet(int32_t, BQWValueArgs& args) {
    if (CheckLink(true) != kExtOk) {
        return kExtLinkDown;
    }
    const int32_t v = LastIn(args);
    uint8_t reply[kSonyMaxPacket];
    // 0 and 1 are sent as they are and any other value as 0xFF, so 2 and -1 have the same effect.
    return Send(kCmdSelect3E, {uint8_t(v == 0 ? 0 : v == 1 ? 1 : 0xFF)}, reply) == kExtOk ? 1 : -1;
}

// The latest frame step since the sync channel's last frame start.
int CExt422::FrameTimeGet(int32_t, BQWValueArgs& args) {
    const uint64_t now = bkClockMs();
    uint32_t stamp = 0;
    {
        // The status thread writes the stamp under the channel lock.
        BkSectionLock hold(ChannelLock());
        // Without a sync channel the stamp is 0, and the steps are then counted from the clock's
        // zero.
        stamp = SyncChannel() ? uint32_t(SyncChannel()->GetTimeStamp()) : 0;
    }
    // With now at 1000 and the stamp at 900, 100 % 33 leaves 1 and the answer is 999, three steps
    // after the stamp. The unsigned subtraction stays right when the 32-bit clock wraps between
    // the two. The time is given only here; the return value is 0 with or without an out word.
    if (int32_t* out = Out0(args)) {
        *out = int32_t(uint32_t(now) - (uint32_t(now) - stamp) % kFrameStepMs);
    }
    return 0;
}

int CExt422::SelectSet(int32_t command, BQWValueArgs& args) {
    if (CheckLink(true) != kExtOk) {
        return kExtLinkDown;
    }
    static constexpr NinePinCommand kSelects[] = {kCmdSelect32, kCmdSelect33, kCmdSelect34, kCmdSelect35};
    uint8_t reply[kSonyMaxPacket];
    // The table sends 1017 to 1020 here, which gives indexes 0 to 3; widening that row needs more
    // entries in kSelects. Only the low 8 bits of the value are sent, and the answer is the result
    // of Send itself, not turned into 1 or -1 as in Select3ESet.
    return Send(kSelects[command - 1017], {uint8_t(LastIn(args))}, reply);
}

int CExt422::SwitchSet(int32_t, BQWValueArgs& args) {
    if (CheckLink(true) != kExtOk) {
        return kExtLinkDown;
    }
    uint8_t reply[kSonyMaxPacket];
    // On and off are two separate commands without data, so any value other than 0 means on.
    return Send(LastIn(args) != 0 ? kCmdSwitchOn48 : kCmdSwitchOff49, reply);
}
