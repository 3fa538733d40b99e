// The names of the Sony 9-pin (RS-422) deck protocol: its commands, the
// groups of its replies, the bits of the status sense, the time sense
// requests and the speed codes. The deck channel (CExt422) and the direct
// node (StreamsProtocolSony) both speak through these names; the
// simulated deck keeps a table of its own, written apart, as the judge of
// both.
//
// A packet is CMD1 (the command's group in the high nibble, the count of
// data bytes in the low one), CMD2, the data and a checksum.
#pragma once

#include <cstddef>
#include <cstdint>

// A command: its group (CMD1 with a zero count) and CMD2. The same command
// may carry data of several lengths (EDIT PRESET takes 1 to 3 bytes).
struct NinePinCommand {
    uint8_t group;
    uint8_t cmd2;
};

constexpr bool operator==(NinePinCommand a, NinePinCommand b) { return a.group == b.group && a.cmd2 == b.cmd2; }

// The group of CMD1 and its data count.
constexpr uint8_t NinePinGroup(uint8_t cmd1) { return uint8_t(cmd1 & 0xF0); }
constexpr int NinePinDataCount(uint8_t cmd1) { return cmd1 & 0x0F; }
// CMD1 of a command carrying `count` data bytes.
constexpr uint8_t NinePinCmd1(NinePinCommand command, int count) { return uint8_t(command.group | (count & 0x0F)); }

// ---- Commands -------------------------------------------------------------------

// System control.
constexpr NinePinCommand kCmdLocalDisable{0x00, 0x0C};
constexpr NinePinCommand kCmdDeviceTypeRequest{0x00, 0x11};
constexpr NinePinCommand kCmdLocalEnable{0x00, 0x1D};

// Transport.
constexpr NinePinCommand kCmdStop{0x20, 0x00};
constexpr NinePinCommand kCmdPlay{0x20, 0x01};
constexpr NinePinCommand kCmdRecord{0x20, 0x02};
constexpr NinePinCommand kCmdStandbyOff{0x20, 0x04};
constexpr NinePinCommand kCmdStandbyOn{0x20, 0x05};
constexpr NinePinCommand kCmdEject{0x20, 0x0F};
constexpr NinePinCommand kCmdFastForward{0x20, 0x10};
constexpr NinePinCommand kCmdJogForward{0x20, 0x11};
constexpr NinePinCommand kCmdVarForward{0x20, 0x12};
constexpr NinePinCommand kCmdShuttleForward{0x20, 0x13};
constexpr NinePinCommand kCmdFrameStepForward{0x20, 0x14};
constexpr NinePinCommand kCmdRewind{0x20, 0x20};
constexpr NinePinCommand kCmdJogReverse{0x20, 0x21};
constexpr NinePinCommand kCmdVarReverse{0x20, 0x22};
constexpr NinePinCommand kCmdShuttleReverse{0x20, 0x23};
constexpr NinePinCommand kCmdFrameStepReverse{0x20, 0x24};
constexpr NinePinCommand kCmdPreroll{0x20, 0x30};
constexpr NinePinCommand kCmdCueUpWithData{0x20, 0x31};  // a timecode, or a timecode and a clip name
constexpr NinePinCommand kCmdSyncPlay{0x20, 0x34};
constexpr NinePinCommand kCmdPreview{0x20, 0x40};
constexpr NinePinCommand kCmdReview{0x20, 0x41};
constexpr NinePinCommand kCmdAutoEdit{0x20, 0x42};
constexpr NinePinCommand kCmdFullEeOff{0x20, 0x60};
constexpr NinePinCommand kCmdFullEeOn{0x20, 0x61};
constexpr NinePinCommand kCmdSelectEeOn{0x20, 0x63};
constexpr NinePinCommand kCmdEditOff{0x20, 0x64};
constexpr NinePinCommand kCmdEditOn{0x20, 0x65};

// Presets and selects.
constexpr NinePinCommand kCmdTimecodePreset{0x40, 0x04};
constexpr NinePinCommand kCmdInEntry{0x40, 0x10};
constexpr NinePinCommand kCmdOutEntry{0x40, 0x11};
constexpr NinePinCommand kCmdInDataPreset{0x40, 0x14};   // with a timecode, a clip name, or both
constexpr NinePinCommand kCmdOutDataPreset{0x40, 0x15};  // without data: the out point cleared
constexpr NinePinCommand kCmdAudioInDataPreset{0x40, 0x16};
constexpr NinePinCommand kCmdAudioOutDataPreset{0x40, 0x17};
constexpr NinePinCommand kCmdInReset{0x40, 0x20};
constexpr NinePinCommand kCmdOutReset{0x40, 0x21};
constexpr NinePinCommand kCmdEditPreset{0x40, 0x30};
constexpr NinePinCommand kCmdPrerollTimePreset{0x40, 0x31};
// One-byte selects 41 32 to 41 35 (value commands 1017 to 1020).
constexpr NinePinCommand kCmdSelect32{0x40, 0x32};
constexpr NinePinCommand kCmdSelect33{0x40, 0x33};
constexpr NinePinCommand kCmdSelect34{0x40, 0x34};
constexpr NinePinCommand kCmdSelect35{0x40, 0x35};
constexpr NinePinCommand kCmdTimerModeSelect{0x40, 0x36};
constexpr NinePinCommand kCmdInputCheck{0x40, 0x37};     // with one data byte 0: the EE switch's "neither"
constexpr NinePinCommand kCmdSelect3E{0x40, 0x3E};
constexpr NinePinCommand kCmdAutoModeOff{0x40, 0x40};
constexpr NinePinCommand kCmdAutoModeOn{0x40, 0x41};
constexpr NinePinCommand kCmdSwitchOn48{0x40, 0x48};
constexpr NinePinCommand kCmdSwitchOff49{0x40, 0x49};
constexpr NinePinCommand kCmdSelect50{0x40, 0x50};
constexpr NinePinCommand kCmdPreset99{0x40, 0x99};       // two data bytes; its reset form without

// Senses.
constexpr NinePinCommand kSenseTimecodeGenerator{0x60, 0x0A};
constexpr NinePinCommand kSenseCurrentTime{0x60, 0x0C};
constexpr NinePinCommand kSenseInData{0x60, 0x10};
constexpr NinePinCommand kSenseOutData{0x60, 0x11};
constexpr NinePinCommand kSenseStatus{0x60, 0x20};
constexpr NinePinCommand kSense23{0x60, 0x23};
constexpr NinePinCommand kSenseSpeed{0x60, 0x2E};
constexpr NinePinCommand kSenseEditPreset{0x60, 0x30};
constexpr NinePinCommand kSensePrerollTime{0x60, 0x31};
constexpr NinePinCommand kSense3E{0x60, 0x3E};

// Clip commands of the extended set (group A), which tape decks refuse.
constexpr NinePinCommand kClipRecordName{0xA0, 0x02};
constexpr NinePinCommand kClipDeferredIn{0xA0, 0x04};
constexpr NinePinCommand kClipDeferredOut{0xA0, 0x05};
constexpr NinePinCommand kClipNameSet{0xA0, 0x10};
constexpr NinePinCommand kClipNameRequest{0xA0, 0x16};
constexpr NinePinCommand kClipDurationRequest{0xA0, 0x17};
constexpr NinePinCommand kClipRecordTimecodeRequest{0xA0, 0x1C};
constexpr NinePinCommand kClipSettings{0xA0, 0x23};

// Every command above, for the tables that must agree with it.
extern const NinePinCommand kNinePinCommands[];
extern const size_t kNinePinCommandCount;

// ---- Replies --------------------------------------------------------------------

constexpr uint8_t kReplySystemGroup = 0x10;  // 10 01: ACK; 11 12 e: NAK; 12 11 hi lo: the device type
constexpr uint8_t kReplyAckCmd2 = 0x01;
constexpr uint8_t kReplyNakCmd2 = 0x12;
constexpr uint8_t kReplySenseGroup = 0x70;   // the answer of a sense (6x), with the request's CMD2
constexpr uint8_t kReplyClipGroup = 0x80;    // the answer of a clip request
// A time sense answered without a time (70 0D): the deck lacks the source.
constexpr uint8_t kReplyNoTimecode = 0x0D;

// NAK error bits.
enum NinePinNak : uint8_t {
    kNakUnknownCommand = 0x01,
    kNakChecksum = 0x04,
    kNakParity = 0x10,
    kNakOverrun = 0x20,
    kNakFraming = 0x40,
    kNakTimeout = 0x80,
};

// The reply is the acknowledgement 10 01.
constexpr bool NinePinAcknowledged(const uint8_t* reply) {
    return reply[0] == kReplySystemGroup && reply[1] == kReplyAckCmd2;
}
// The reply carries data of the group given for CMD2: any count, or
// exactly `count` data bytes.
constexpr bool NinePinAnswers(const uint8_t* reply, uint8_t group, uint8_t cmd2, int count = -1) {
    return NinePinGroup(reply[0]) == group && reply[1] == cmd2 && (count < 0 || NinePinDataCount(reply[0]) == count);
}
// The answer of DEVICE TYPE REQUEST: 12 11 and the type word.
constexpr bool NinePinDeviceType(const uint8_t* reply) {
    return NinePinAnswers(reply, kReplySystemGroup, kCmdDeviceTypeRequest.cmd2, 2);
}

// ---- Current time sense (61 0C d) ----------------------------------------------------

enum NinePinTimeRequest : uint8_t {
    kTimeLtc = 0x01,
    kTimeVitc = 0x02,
    kTimeEither = 0x03,
    kTimeTimer1 = 0x04,
    kTimeTimer2 = 0x08,
    kTimeLtcUserBits = 0x10,
    kTimeVitcUserBits = 0x20,
    kTimeEverything = 0x33,
};

// CMD2 of a time sense's answer: what it carries.
enum NinePinTimeAnswer : uint8_t {
    kAnswerTimer1 = 0x00,
    kAnswerTimer2 = 0x01,
    kAnswerLtcHold = 0x02,
    kAnswerLtc = 0x04,
    kAnswerLtcUserBits = 0x05,
    kAnswerVitc = 0x06,
    kAnswerVitcUserBits = 0x07,
    kAnswerLtcCorrected = 0x14,
    kAnswerVitcCorrected = 0x16,
};

// Bits of a timecode's BCD bytes beyond its digits: frames byte bit 6
// drop frame, bit 7 colour frame.
constexpr uint8_t kBcdDropFrameBit = 0x40;
constexpr uint8_t kBcdColourFrameBit = 0x80;

// ---- Status sense (61 20 XY: Y bytes from byte X) -----------------------------------------

// The request for the channel's nine bytes and the direct node's fifteen.
constexpr uint8_t kStatusNineBytes = 0x09;
constexpr uint8_t kStatusFifteenBytes = 0x0F;

// One status bit: its byte, its mask and its name.
struct NinePinStatusBit {
    int byte;
    uint8_t mask;
    const char* name;
};

// Byte 0.
constexpr NinePinStatusBit kStatusLocal{0, 0x01, "Local"};
constexpr NinePinStatusBit kStatusHardError{0, 0x04, "Hard Error"};
constexpr NinePinStatusBit kStatusTapeTrouble{0, 0x08, "Tape Trouble"};
constexpr NinePinStatusBit kStatusCassetteOut{0, 0x20, "Cassette Out"};
// Byte 1.
constexpr NinePinStatusBit kStatusPlay{1, 0x01, "Play"};
constexpr NinePinStatusBit kStatusRecord{1, 0x02, "Rec"};
constexpr NinePinStatusBit kStatusFastForward{1, 0x04, "FFwd"};
constexpr NinePinStatusBit kStatusRewind{1, 0x08, "Rew"};
constexpr NinePinStatusBit kStatusEject{1, 0x10, "Eject"};
constexpr NinePinStatusBit kStatusStop{1, 0x20, "Stop"};
constexpr NinePinStatusBit kStatusTensionRelease{1, 0x40, "Tension Release"};
constexpr NinePinStatusBit kStatusStandby{1, 0x80, "Standby On"};
// Byte 2.
constexpr NinePinStatusBit kStatusCueUpComplete{2, 0x01, "Cue Up Complete"};
constexpr NinePinStatusBit kStatusStill{2, 0x02, "Still"};
constexpr NinePinStatusBit kStatusReverse{2, 0x04, "Tape Direction"};
constexpr NinePinStatusBit kStatusVar{2, 0x08, "Var"};
constexpr NinePinStatusBit kStatusJog{2, 0x10, "Jog"};
constexpr NinePinStatusBit kStatusShuttle{2, 0x20, "Shuttle"};
constexpr NinePinStatusBit kStatusTso{2, 0x40, "Tso"};
constexpr NinePinStatusBit kStatusServoLock{2, 0x80, "Servo Lock"};
// Byte 3.
constexpr NinePinStatusBit kStatusInSet{3, 0x01, "In"};
constexpr NinePinStatusBit kStatusOutSet{3, 0x02, "Out"};
constexpr NinePinStatusBit kStatusAutoMode{3, 0x80, "Auto Mode"};
// Byte 4.
constexpr NinePinStatusBit kStatusPreroll{4, 0x01, "Preroll"};
constexpr NinePinStatusBit kStatusPreview{4, 0x02, "Preview"};
constexpr NinePinStatusBit kStatusAutoEdit{4, 0x04, "Auto Edit"};
constexpr NinePinStatusBit kStatusEdit{4, 0x10, "Edit"};
constexpr NinePinStatusBit kStatusFullEe{4, 0x40, "Full EE On"};
constexpr NinePinStatusBit kStatusSelectEe{4, 0x80, "Select EE On"};
// Byte 5: the edit preset as it stands, in the bits of EDIT PRESET's first
// data byte.
constexpr NinePinStatusBit kStatusAudio1{5, 0x01, "Audio CH1"};
constexpr NinePinStatusBit kStatusAudio2{5, 0x02, "Audio CH2"};
constexpr NinePinStatusBit kStatusTimecode{5, 0x04, "Time Code"};
constexpr NinePinStatusBit kStatusVideo{5, 0x10, "Video"};
constexpr NinePinStatusBit kStatusAssemble{5, 0x20, "Assemble"};
constexpr NinePinStatusBit kStatusInsert{5, 0x40, "Insert"};
// Byte 7.
constexpr NinePinStatusBit kStatusWriting{7, 0x01, "Writing"};
// Byte 8.
constexpr NinePinStatusBit kStatusRecInhibit{8, 0x01, "Rec Inhibit"};
constexpr NinePinStatusBit kStatusColourFrameLock{8, 0x08, "Color Frame Lock"};
constexpr NinePinStatusBit kStatusEndOfTape{8, 0x10, "End Of Tape"};

constexpr bool NinePinHas(const uint8_t* status, NinePinStatusBit bit) { return (status[bit.byte] & bit.mask) != 0; }

// Every status bit above, for the tables that must agree with it.
extern const NinePinStatusBit kNinePinStatusBits[];
extern const size_t kNinePinStatusBitCount;

// ---- Edit preset (41 30 d1 ...) ---------------------------------------------------

// The first data byte: the mode and the tracks.
enum NinePinPreset : uint8_t {
    kPresetAudioMask = 0x03,  // channels 1 and 2 in the one-byte form
    kPresetTimecode = 0x04,
    kPresetVideo = 0x10,
    kPresetAssemble = 0x20,
    kPresetInsert = 0x40,
};

// ---- Timer mode (41 36 d) -----------------------------------------------------

constexpr uint8_t kTimerModeTimecode = 0x00;
constexpr uint8_t kTimerModeTimer = 0x01;
