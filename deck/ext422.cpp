/*
 * Drives a tape deck over a serial 9-pin link: command records and numbered values become short
 * packets, and the answers are folded into the status record and the sync channel. Many methods
 * ask CheckLink first; its non-quick form steps a probe that, once the deck answers,
 * re-initialises it and marks the link up. DecodeStatus and TrackTimecode refresh the shared state
 * (status bytes, status record, frame-edge bounds) under the channel lock, and the transport and
 * edit methods decide by it. Moves that depend on tape position are queued as chains of
 * ExtOperation steps, usually after CancelChain has dropped the chain before.
 */
#include "deck/ext422.h"

#include "deck/bklog.h"
#include "deck/bqwnames.h"
#include "deck/bqwtimecode.h"
#include "deck/extinterface.h"
#include "deck/tixmlconfig.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t N = kExtNormalSpeed;
// Values of the status record's Operation field. DecodeStatus derives the first six from the
// deck's bytes; 19 is merely tested for there, to force a fresh decode.
constexpr int32_t kStateStopped = 0, kStateStill = 1, kStateMoving = 2, kStateRecording = 3, kStateNoTape = 5,
                  kStateNotAvailable = 17, kStateRecordOverrun = 19;
constexpr int32_t kFastWind = 5896800;  // 90x
// Speeds are linear with 65520 as normal play, so 655200 is 10x and 131040 is 2x. Play compares
// magnitudes with these two to choose between wind, shuttle and variable play.
constexpr int32_t kTenX = 655200;
constexpr int32_t kTwoX = 131040;
// Marks an edit point or step target that is not given. Converted to int32_t it is -1, the value
// the signed parameters use for the same thing.
constexpr uint32_t kNone = 0xFFFFFFFFu;
// BCD timecodes in packets: frames first.
constexpr uint32_t kBcdPacket = kTcFormBcd | kTcFramesFirst;
// Set in the status flags by SetDeferred while a clip waits for its turn. DecodeStatus clears it
// when the status bytes change and then publishes the waiting clip.
constexpr uint32_t kDeferredFlag = 0x01;
// Set in the status flags once Value1 holds a position read from the deck.
constexpr uint32_t kTimecodeRead = 0x40;
// The sync channel's time stamp leads the frame-start estimate.
constexpr uint64_t kStampLeadMs = 8;
// A request reaches the deck about this long after it was sent.
constexpr uint64_t kRequestReachedMs = 1;
// How far a deck's frame edges may drift from the host's clock in a frame:
// bounds carried over many frames loosen by this much a frame.
constexpr int64_t kPhaseDriftUs = 20;

// The link probe is the process's: one deck channel exists.
int g_probeState = 0;
// The probe state is 0 (send the query), 1 (look for its answer) or 6 (pause). In the pause this
// count drops by one a call, and the call that finds it at 0 puts the probe back to state 0.
int g_probeCountdown = -1;

// Speeds of the 9-pin speed codes: 10^(N/32 - 2) of normal play, with
// exactly half speed at 54, and two steps beyond the last code.
struct SpeedTable {
    // Codes 0 to 127 plus two extra entries, so that t[i + 1] exists for each index up to 128,
    // which both conversions below rely on.
    int32_t t[130];
    SpeedTable() {
        t[0] = 0;
        for (int n = 1; n < 128; ++n) {
            // At n = 64 the exponent is 0 and the entry is 65520, normal play; at n = 96 it is 1
            // and the entry is 655200, ten times that.
            t[n] = int32_t(std::floor(65520.0 * std::pow(10.0, n / 32.0 - 2.0)));
        }
        // The formula gives about 31900 here. The replacement still lies between its neighbours,
        // so the table stays ascending, as the binary search needs.
        t[54] = 32760;
        // Entries 256 apart make one fine step worth exactly one speed unit beyond the last code.
        t[128] = t[127] + 256;
        t[129] = t[127] + 512;
    }
};
// Built at the first call; the language makes the initialisation of a local static safe against
// two threads arriving together.
const SpeedTable& Speeds() {
    static const SpeedTable table;
    return table;
}

int32_t Abs(int32_t v) { return v < 0 ? -v : v; }

// The acknowledgement is 10 01 followed by its checksum, 0x10 + 0x01 = 0x11. SendPacket zeroes
// these three bytes beforehand, so an acknowledgement left in the buffer by an earlier exchange
// cannot match.
bool Acknowledged(const uint8_t* reply) { return reply[0] == 0x10 && reply[1] == 0x01 && reply[2] == 0x11; }

// An 8-character clip name for a packet: blanks pad, control characters become blanks.
void PacketName(const char* name, uint8_t* out) {
    size_t i = 0;
    // A null name ends this loop at once and the next one fills the field with blanks. Exactly 8
    // bytes are written and no terminator.
    for (; i < 8 && name && name[i]; ++i) {
        out[i] = uint8_t(name[i]) < 0x20 ? ' ' : uint8_t(name[i]);
    }
    for (; i < 8; ++i) {
        out[i] = ' ';
    }
}

// The last argument of AccessDword is 0 to read and 1 to write. When the read fails, the value is
// written instead, so a key that was absent has an entry from then on.
void ReadOrStore(const char* key, const char* name, int32_t* value) {
    if (TiXmlConfig::AccessDword(kConfigProcessStore, key, name, value, 0) != 0) {
        TiXmlConfig::AccessDword(kConfigProcessStore, key, name, value, 1);
    }
}

// The first 8 characters of a clip name, terminated.
void ClipName(char* out, const char* in) {
    // The output needs room for 9 bytes. A null name gives an empty string, and a short name is
    // not padded as it is in PacketName.
    size_t i = 0;
    for (; i < 8 && in && in[i]; ++i) {
        out[i] = in[i];
    }
    out[i] = '\0';
}

// Keeps no pointer to the new object, so ownership passes to whoever calls the factory.
CExt* Make422(const char* keyPath) { return new CExt422(keyPath); }

}  // namespace

// Make422 is local to this unit; handing it over here is what makes this kind of channel available
// to the extension layer.
void Ext422Register() { ExtSetChannelFactory(Make422); }

// Packs a speed as table index times 256 plus a fine part. The search keeps t[lo] <= speed < t[hi]
// until the two are neighbours. For 66000 that gives lo = 64 with t[64] = 65520 and t[65] = 70408,
// a step of 4888 / 256 = 19 and a fine part of 480 / 19 = 25, so the code is 0x4019. Negative
// input counts as 0; the direction goes into the command byte instead.
int32_t Ext422SpeedToCode(int32_t speed) {
    const int32_t* t = Speeds().t;
    int lo = 0, hi = 129;
    if (speed < 0) {
        speed = 0;
    }
    if (speed >= t[129]) {
        // Index 128 is the highest allowed, because t[lo + 1] is read below.
        lo = 128;
    } else {
        while (hi - lo > 1) {
            const int mid = (lo + hi) / 2;
            (t[mid] <= speed ? lo : hi) = mid;
        }
    }
    // Neighbouring entries at the slow end lie less than 256 apart (t[1] is 704 and t[2] is 756),
    // which makes the step 0. The test avoids the division by zero and leaves the fine part at 0.
    const int32_t step = (t[lo + 1] - t[lo]) / 256;
    const int32_t fine = step != 0 ? ((speed - t[lo]) / step) & 0xFF : 0;
    return lo * 256 + fine;
}

// Reverses Ext422SpeedToCode up to rounding: 0x40 with a fine part of 25 gives 65520 + 25 * 19 =
// 65995, where 66000 went in. Larger indexes are held at 128 so that the next entry exists.
int32_t Ext422CodeToSpeed(uint8_t n, uint8_t fine) {
    const int32_t* t = Speeds().t;
    const int i = n > 128 ? 128 : n;
    return t[i] + fine * ((t[i + 1] - t[i]) / 256);
}

// ---- Construction, open and close ------------------------------------------

CExt422::CExt422(const char* keyPath) : CExt(keyPath) {
    // Has to precede the reads below, since ReadOrStore writes the member's present value to the
    // store when the key cannot be read.
    TimecodeType = kTcType30;
    const char* key = KeyPath();
    ReadOrStore(key, "DisableProlink", &DisableProlink);
    ReadOrStore(key, "DisableLouth", &DisableLouth);
    ReadOrStore(key, "DisableOdetics", &DisableOdetics);
    // Other protocols' channels: this one never speaks them.
    DisableProlink = DisableLouth = DisableOdetics = 1;
    ReadOrStore(key, "MaxLineErrors", &MaxLineErrors);
    ReadOrStore(key, "LastTCType", &TimecodeType);
    // AccessDword works on a plain int32_t, while the source is a byte and Debug is atomic, so
    // both pass through locals.
    int32_t source = TimecodeSource;
    ReadOrStore(key, "LastTCSource", &source);
    TimecodeSource = uint8_t(source);
    int32_t debug = Debug.load();
    ReadOrStore(key, "Debug", &debug);
    Debug = debug;
    // Repeats the assignment for a source from 1 to 7, and also sets the word kept beside it and
    // sends the packet that goes with the source. Any other stored value is ignored by the call.
    SetTimecodeSource(TimecodeSource);
    ReadOrStore(key, "DisableAutoEdit", &DisableAutoEdit);
    if (DisableAutoEdit != 0 && DisableAutoEdit != 1) {
        DisableAutoEdit = 0;
    }
    ReadOrStore(key, "EditFrames", &EditFrames);
    ReadOrStore(key, "EditMode", &EditMode);
    // Mode 2 makes Record and SetupInsertEdit send preset 0x20 and a timecode preset. Stored
    // values other than 1 and 2 fall back to 1.
    if (EditMode != 1 && EditMode != 2) {
        EditMode = 1;
    }
    ReadOrStore(key, "UseVTREditPreset", &UseVTREditPreset);
    // Starts one past the limit. CheckLink wants fewer errors than MaxLineErrors, so the link
    // counts as down until ProbeStep has had an answer and cleared the count.
    LineErrors = MaxLineErrors + 1;
    VideoChannels = 1;
    AudioChannels = 15;
    // Time of the last change of settings, which value 65540 hands out so that a caller can notice
    // a change by comparing.
    SettingsMs = uint32_t(bkClockMs());
}

// Close writes settings to the store and closes the port, and it runs here even if the owner has
// already called it.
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
    if (OpenPort() != 0) {
        return 1;
    }
    // Set again because the limit may just have grown: with a stored limit of 10 the constructor
    // left 11, which is below 50 and would no longer count as too many errors.
    LineErrors = MaxLineErrors + 1;
    return 0;
}

// Saves the edit mode, timecode type and timecode source first, so the next constructor starts
// from what was last in use. The result is that of the base's Close; the port is closed whatever
// that result is.
int CExt422::Close() {
    const char* key = KeyPath();
    TiXmlConfig::AccessDword(kConfigProcessStore, key, "EditMode", &EditMode, 1);
    TiXmlConfig::AccessDword(kConfigProcessStore, key, "LastTCType", &TimecodeType, 1);
    int32_t source = TimecodeSource;
    TiXmlConfig::AccessDword(kConfigProcessStore, key, "LastTCSource", &source, 1);
    // The base shuts down while the port is still open; the port closes after it.
    const int result = CExt::Close();
    ClosePort();
    return result;
}

void CExt422::Warning(const char* text) { bkMessage(kBkWarning, "WARNING(vExt422): %s\n", text); }
void CExt422::Status422(const char* text) { bkMessage(kBkStatus, "STATUS(vExt422): %s\n", text); }

// ---- Packets -----------------------------------------------------------------

int CExt422::SendPacket(uint8_t* packet, uint8_t* reply) {
    // Clears the header and the byte after it, so that callers testing for an expected answer do
    // not match bytes of an earlier one. The reply may be null, which ProbeStep uses because it
    // collects the answer from the port itself.
    if (reply) {
        reply[0] = reply[1] = reply[2] = 0;
    }
    return vExtSerial(this, packet, reply);
}

int CExt422::Send(const uint8_t* bytes, uint8_t* reply) {
    uint8_t packet[kSonyMaxPacket] = {};
    // The low four bits of the first byte count the data bytes, and two command bytes come on top:
    // 0x41 has one data byte and makes 3 bytes. The rest of the packet stays zero.
    std::memcpy(packet, bytes, size_t((bytes[0] & 0x0F) + 2));
    return SendPacket(packet, reply);
}

int CExt422::Send(std::initializer_list<uint8_t> bytes, uint8_t* reply) {
    uint8_t packet[kSonyMaxPacket] = {};
    std::memcpy(packet, bytes.begin(), bytes.size() < kSonyMaxPacket ? bytes.size() : kSonyMaxPacket - 1);
    // A null reply is replaced by this buffer, so SendPacket does not get the null pointer that
    // means the answer is left on the port.
    uint8_t scratch[kSonyMaxPacket];
    return SendPacket(packet, reply ? reply : scratch);
}

void CExt422::Bcd(int32_t frames, uint8_t* out) {
    // The conversion depends on TimecodeType, which changes under this lock. Callers such as
    // LoadClip already hold it when they come here, so the lock has to be recursive.
    BkSectionLock hold(ChannelLock());
    BQWConvertTimecode(frames, uint32_t(TimecodeType) | kBcdPacket, out);
}

int32_t CExt422::FromBcd(const uint8_t* bytes) {
    BkSectionLock hold(ChannelLock());
    // Drops the bits that cannot belong to the digits: the top one of frames, seconds and minutes
    // and the top two of the hours. An hour of 23 is 0x23 and fits in the six bits kept.
    const uint8_t masked[4] = {uint8_t(bytes[0] & 0x7F), uint8_t(bytes[1] & 0x7F), uint8_t(bytes[2] & 0x7F),
                               uint8_t(bytes[3] & 0x3F)};
    int32_t frames = 0;
    return BQWTimecodeToFrames(masked, uint32_t(TimecodeType) | kBcdPacket, &frames);
}

// The low four bits of cmd1 must be 4, the length of the BCD timecode placed behind the two
// command bytes, as in 24 31 or 44 14.
int CExt422::SendTimecode(uint8_t cmd1, uint8_t cmd2, int32_t frames, uint8_t* reply) {
    uint8_t packet[kSonyMaxPacket] = {cmd1, cmd2};
    Bcd(frames, packet + 2);
    uint8_t scratch[kSonyMaxPacket];
    return SendPacket(packet, reply ? reply : scratch);
}

// Takes up to 16 waiting bytes off the port and then flushes it, so that a late or broken answer
// is not read as the answer to the next packet.
void CExt422::DropAndPurge() {
    uint8_t drop[16];
    uint32_t done = 0;
    ReadPort(drop, sizeof drop, &done);
    FlushPort(0, 0);
}

// An index outside 0 to 48 yields 0, which callers testing a bit see as the bit being clear.
uint8_t CExt422::StatusByte(int index) {
    BkSectionLock hold(ChannelLock());
    return index >= 0 && index < 49 ? m_status[index] : 0;
}

// Copies the preset as last built, with its length taken from the count in its first byte. The
// caller's buffer has to hold the two command bytes and that many data bytes.
void CExt422::EditPresetPacket(uint8_t* bytes) {
    BkSectionLock hold(ChannelLock());
    std::memcpy(bytes, m_editPreset, size_t((m_editPreset[0] & 0x0F) + 2));
}

// ---- Link --------------------------------------------------------------------

int CExt422::CheckLink(bool quick) {
    // A link is up with LinkUp set and fewer errors in a row than the limit. A quick call merely
    // reports that, as 0 or -1; a full call on a dead link also moves the probe on by one step, so
    // several calls are needed to bring a link up.
    if (LineErrors.load() < MaxLineErrors && LinkUp.load()) {
        return 0;
    }
    if (quick) {
        return -1;
    }
    BkSectionLock hold(ChannelLock());
    return ProbeStep();
}

// Runs one step of the probe per call instead of blocking until the deck answers. After a miss the
// cycle takes four calls: the first sends the query, the second finds no answer, the third and
// fourth use up the pause, and the fifth sends again. The result is 1 until an answer has been
// found.
int CExt422::ProbeStep() {
    LinkUp = 0;
    ClipCommandsOn = 1;
    // Reads from before the loss say nothing about the phase of the deck's frames afterwards, so
    // the bounds in FrameStartEstimate start afresh.
    m_boundsKnown = false;
    if (g_probeState == 0) {
        bkThreadSleep(30);
        FlushPort(0, 0);
        // The query is the same device type request DetectVtrType uses. It goes out with a null
        // reply, and the next step searches the port for the answer.
        uint8_t request[kSonyMaxPacket] = {0x00, 0x11};
        if (SendPacket(request, nullptr) == 0) {
            g_probeState = 1;
        } else {
            g_probeState = 6;
            g_probeCountdown = 1;
        }
        return 1;
    }
    if (g_probeState == 1) {
        // Set before the search, so success leaves the pause state behind as well: a link lost
        // later waits two calls before the next query goes out.
        g_probeState = 6;
        g_probeCountdown = 1;
        uint8_t held[262] = {};
        uint32_t count = 0;
        ReadPort(held, 261, &count);
        // A whole answer is 5 bytes: two of header, two of device type and a checksum. With fewer
        // left there is nothing more to find.
        while (count > 4) {
            if ((held[0] == 0x12 && held[1] == 0x11) || (held[0] == 0x11 && held[1] == 0x12)) {
                DropAndPurge();
                bkThreadSleep(30);
                FlushPort(0, 0);
                LineErrors = 0;
                // The identification and the status decode of the
                // re-initialisation talk to the deck only over a link that
                // is up: it stays up unless they met line errors.
                LinkUp = 1;
                Reinitialise();
                LinkUp = LineErrors.load() == 0 ? 1 : 0;
                if (LinkUp.load()) {
                    SettingsMs = uint32_t(bkClockMs());
                }
                // Cleared after LinkUp has been worked out from it. From here a failed
                // re-initialisation shows in LinkUp alone.
                LineErrors = 0;
                return 0;
            }
            // Slides the window on by one byte, so an answer is found behind stray bytes too. One
            // more byte is taken if there is one; once the port is dry the window shrinks and the
            // loop ends. A nonzero result of ReadPort means success here, unlike SendPacket's 0.
            std::memmove(held, held + 1, --count);
            uint32_t more = 0;
            if (ReadPort(held + count, 1, &more) != 0) {
                count += more;
            }
        }
        DropAndPurge();
        bkThreadSleep(30);
        return 1;
    }
    if (g_probeCountdown == 0) {
        g_probeCountdown = -1;
        g_probeState = 0;
    } else {
        --g_probeCountdown;
    }
    return 1;
}

// Brings the deck and this object to a known state after the link came up or another deck was
// found: it detects the type, reads the status, learns the audio channels through a trial preset
// and then sends a preset built from the deck's former one. The result is 0 throughout; failures
// show in LineErrors, which ProbeStep tests.
int CExt422::Reinitialise() {
    BkSectionLock hold(ChannelLock());
    bkThreadSleep(30);
    DropAndPurge();
    ClipCommandsOn = 0;
    Send({0x41, 0x36, 0x00});
    DetectVtrType();
    DecodeStatus();
    // Kept before the trial preset below changes it, because the last preset sent in this method
    // is built from this byte.
    const uint8_t s = m_status[5];
    bkThreadSleep(30);
    DropAndPurge();
    // The first byte sets the number of data bytes, and the data starts at index 2. The command
    // code at index 1 is not written by the methods here, so it must keep the value the member
    // began with.
    m_editPreset[0] = 0x41;
    m_editPreset[2] = 0x20;
    uint8_t reply[kSonyMaxPacket];
    if (SendPacket(m_editPreset, reply) == 0) {
        bkThreadSleep(60);
        DecodeStatus();
        VideoChannels = 1;
        // The low two bits of the deck's answer become the channel mask; with neither set, 15 is
        // assumed, as it is when the deck refuses the trial preset.
        AudioChannels = (m_status[5] & 3) != 0 ? (m_status[5] & 3) : 15;
    } else {
        VideoChannels = 1;
        AudioChannels = 15;
    }
    DropAndPurge();
    m_editPreset[0] = 0x42;
    // Sends the former selection back in the form with two data bytes. A status byte of 0x53 gives
    // the data 0x53 and 0x03.
    m_editPreset[2] = uint8_t(s & 0x73);
    m_editPreset[3] = uint8_t(s & 3);
    // One more try on a purged line, since the remains of an earlier answer can spoil the first.
    if (SendPacket(m_editPreset, reply) != 0) {
        DropAndPurge();
        SendPacket(m_editPreset, reply);
    }
    DropAndPurge();
    ClipCommandsOn = 0;
    uint8_t drop[16];
    uint32_t done = 0;
    ReadPort(drop, sizeof drop, &done);
    return 0;
}

void CExt422::SetType(int32_t type) {
    BkSectionLock hold(ChannelLock());
    if (TimecodeType != type) {
        TimecodeType = type;
    }
}

// Durations are in microseconds: 40 ms at 25 frames a second becomes 40000. After this call both
// durations match the timecode type; SetupEdit may later replace the edit's with that of the
// host's time base.
void CExt422::StoreFrameDuration(bool editToo) {
    // Written only when they change: the channel thread reads them as it times edits.
    const uint32_t us = uint32_t(std::lround(BQWFrameDurationMs(uint32_t(TimecodeType)) * 1000.0));
    if (DeckFrameUs != us) {
        DeckFrameUs = us;
    }
    if ((editToo || EditFrameUs != us) && EditFrameUs != us) {
        EditFrameUs = us;
    }
}

// Asks for the device type, at most twice, and sets the timecode type from it. ForceTCType
// overrides: 0 and 6 leave the choice to detection, other values are applied as they are. The
// result is 0 on each path, also with the link down, when nothing is changed.
int CExt422::DetectVtrType() {
    if (CheckLink(true) != 0) {
        return 0;
    }
    BkSectionLock hold(ChannelLock());
    uint8_t reply[kSonyMaxPacket];
    int result = Send({0x00, 0x11}, reply);
    if (result != 0 || reply[0] != 0x12 || reply[1] != 0x11) {
        bkThreadSleep(30);
        DropAndPurge();
        result = Send({0x00, 0x11}, reply);
    }
    if (result != 0 || reply[0] != 0x12 || reply[1] != 0x11) {
        const char* text;
        if (ForceTCType == 0) {
            SetType(kTcType30);
            text = "VTR type response illegal.  Assuming NTSC NDF timecode";
        } else if (ForceTCType == 6) {
            SetType(kTcType30);
            text = "VTR type response illegal.  Using Auto NTSC";
        } else {
            SetType(ForceTCType);
            text = "VTR type response illegal.  Using Forced Type";
        }
        Status422(text);
        StoreFrameDuration(true);
        // The type is an assumption at this point. Reading a timecode lets TrackTimecode switch
        // between 30 and 29.97 drop frame by the flag in the answer.
        TrackTimecode(nullptr);
        DecodeStatus();
        return 0;
    }
    // The first data byte is the high one: 21 25 makes 0x2125, whose bit 0x0100 selects 25 frames
    // below.
    const uint16_t word = uint16_t((reply[2] << 8) | reply[3]);
    DeviceType = word;
    int32_t stored = word;
    TiXmlConfig::AccessDword(kConfigProcessStore, KeyPath(), "LastID", &stored, 1);
    bool chosen = false;
    if (ForceTCType != 0 && ForceTCType != 6) {
        SetType(ForceTCType);
        switch (ForceTCType) {
        case 1: case 2: case 4: case 8: case 16: case 32: case 64: case 128: case 132: chosen = true; break;
        default: break;
        }
    }
    // Reached with a forced type too if it is not one of those listed above; detection may then
    // replace it.
    if (!chosen) {
        const auto pal = [this] {
            if (TimecodeType != kTcType25) {
                Status422("TCType found PAL");
            }
            SetType(kTcType25);
        };
        // The order matters: bit 0x0100 wins over 0x0200. The range A010 to A013 carries neither
        // bit and still counts as 25 frames, so it needs a test of its own. A type that is already
        // 30 or 29.97 drop frame is kept, because the device word does not tell these two apart.
        if (word & 0x0100) {
            pal();
        } else if (word & 0x0200) {
            if (TimecodeType != kTcType24) {
                Status422("TCType found 23/24");
            }
            SetType(kTcType24);
        } else if (word >= 0xA010 && word <= 0xA013) {
            pal();
        } else if (TimecodeType != kTcType30 && TimecodeType != kTcType2997Drop) {
            Status422("TCType found auto NDF/DF");
            SetType(kTcType30);
        }
    }
    TrackTimecode(nullptr);
    // Comes after TrackTimecode, which may have changed the type the durations are computed from.
    StoreFrameDuration(false);
    return 0;
}

// The top four bits of the device word choose the family. A word without bit 0x0100 is labelled
// NTSC, which includes decks that DetectVtrType runs at 24 frames. The output is cut to the given
// size.
void CExt422::GetVtrName(char* text, size_t size) const {
    const uint16_t w = DeviceType.load();
    const char* standard = (w & 0x0100) ? "PAL" : "NTSC";
    const char* family = nullptr;
    switch (w & 0xF000) {
    case 0x0000:
        // The mask leaves out the digit that holds the standard, so 0x0010 and 0x0110 are the same
        // model.
        if ((w & 0xF0FF) == 0x0010) {
            std::snprintf(text, size, "Sony %s BVH-2000", standard);
        } else if ((w & 0xF0FF) == 0x0060) {
            std::snprintf(text, size, "Sony %s BVH-3100", standard);
        } else {
            std::snprintf(text, size, "Sony %s  (%04X)", standard, w);
        }
        return;
    case 0x1000: family = "Sony %s BVU (%04X)"; break;
    case 0x2000: family = "Sony %s BVW (%04X)"; break;
    case 0x3000: family = "Sony %s DVR (%04X)"; break;
    case 0x4000: family = "Sony %s D2 (%04X)"; break;
    case 0x7000: family = "Pan %s BVU (%04X)"; break;
    case 0x8000: family = "Sony %s EVO (%04X)"; break;
    case 0xB000: family = "Sony %s DBeta (%04X)"; break;
    case 0xA000:
        std::snprintf(text, size, (w & 0xFF00) == 0xAA00 ? "ASC DDR (%04X)" : "Panasonic (%04X)", w);
        return;
    case 0xF000: std::snprintf(text, size, "JVC (%04X)", w); return;
    default: std::snprintf(text, size, "Sony (%04X)", w); return;
    }
    std::snprintf(text, size, family, standard, w);
}

// Tells SetEditPreset whether to start with a preset of two or more data bytes for this deck.
bool CExt422::TakesTwoBytePreset() const {
    // Clears bits 0x0300, the 25 and 24 frame marks, so that variants of a model compare equal:
    // 0x2125 becomes 0x2025.
    const uint16_t w = DeviceType.load();
    const uint16_t m = w & 0xFCFF;
    switch (w & 0xFC00) {
    case 0x0000: case 0x2000: case 0x4000: return true;
    case 0x1000: return m != 0x1034 && m != 0x10E0 && m != 0x10E1;
    default: break;
    }
    if (m == 0x8008 || m == 0x800C || (m >= 0x8010 && m <= 0x8018) || m == 0x8030 || m == 0xD040) {
        return true;
    }
    return (w & 0xFC00) == 0xB000;
}

// ---- Timecode source and type ---------------------------------------------------

int CExt422::SetTimecodeSource(int32_t source) {
    // Values outside 1 to 7 are ignored, with the same result of 0 as accepted ones.
    if (source >= 1 && source <= 7) {
        TimecodeSource = uint8_t(source);
        m_timecodeSourceWord = source;
        // Of the accepted values 4 alone has both low bits clear, so it sends a 1 and the others
        // send a 0.
        Send({0x41, 0x36, uint8_t((source & 3) == 0 ? 1 : 0)});
        SettingsMs = uint32_t(bkClockMs());
    }
    return 0;
}

int CExt422::GetTimecodeType(int32_t* supported) {
    // The type changes under the channel lock while the deck is read.
    BkSectionLock hold(ChannelLock());
    if (supported) {
        *supported = 143;
    }
    // Callers get a concrete type in both special cases. For -1 that is 30 and nothing is stored;
    // the automatic type is replaced by 29.97 drop frame for good.
    if (TimecodeType == -1) {
        return kTcType30;
    }
    if (TimecodeType == int32_t(kTcTypeAutomatic)) {
        TimecodeType = kTcType2997Drop;
    }
    return TimecodeType;
}

int CExt422::SetTimecodeType(int32_t code) {
    BkSectionLock hold(ChannelLock());
    bool forced = false;
    // A negative code forces a type and carries it in the lower 31 bits: 0x80000004 forces 4.
    // DetectVtrType goes by ForceTCType from then on.
    if (code < 0) {
        ForceTCType = code & 0x7FFFFFFF;
        bkTrace("Force TC Type set to %d ", int(ForceTCType));
        forced = true;
        code = ForceTCType;
    }
    // An unforced change needs AllowTCTypeChange. Without it the request is dropped and the result
    // is still 0.
    if (!forced && AllowTCTypeChange == 0) {
        return 0;
    }
    // A type set by hand stops TrackTimecode from switching between 30 and 29.97 drop frame by the
    // deck's flag; choosing the automatic type lets it do so again.
    if (code != TimecodeType) {
        if (code == int32_t(kTcTypeAutomatic)) {
            ManualTimecodeType = 0;
            bkTrace("Using auto detected time code");
        } else {
            ManualTimecodeType = 1;
            bkTrace("Using manually set time code %d", int(code));
        }
    }
    SettingsMs = uint32_t(bkClockMs());
    TimecodeType = code;
    // May overwrite the type just stored with the one the device word calls for, which is why the
    // durations are stored afterwards. With the link down it returns at once and the requested
    // type stands.
    DetectVtrType();
    StoreFrameDuration(true);
    return 0;
}

// ---- Status -------------------------------------------------------------------

int CExt422::DecodeStatus() {
    // Asks the deck for nine status bytes and turns them into a state, a speed and the edit
    // selection of the status record. The result is -1 with the link down and 1 when the exchange
    // fails, both with state 17 stored; otherwise it is 0.
    BkSectionLock hold(ChannelLock());
    BQWCommand status = Status();
    if (CheckLink(true) != 0) {
        status.Operation = kStateNotAvailable;
        StoreStatus(status);
        return -1;
    }
    uint8_t reply[kSonyMaxPacket];
    // After 51 polls the device type is asked again, and a different answer means that another
    // deck is on the line.
    if (m_statusPolls > 50) {
        // Has to be reset before Reinitialise, which calls this method itself and would otherwise
        // come back to this query.
        m_statusPolls = 0;
        if (Send({0x00, 0x11}, reply) == 0 && reply[0] == 0x12 && reply[1] == 0x11 &&
            uint16_t((reply[2] << 8) | reply[3]) != DeviceType.load()) {
            Reinitialise();
            // Reinitialise has stored a newer status record; going on with the old copy would
            // overwrite it.
            status = Status();
        }
    }
    ++m_statusPolls;
    if (Send({0x61, 0x20, 0x09}, reply) != 0 || (reply[0] & 0xF0) != 0x70 || reply[1] != 0x20) {
        status.Operation = kStateNotAvailable;
        StoreStatus(status);
        // Errors add up here and a successful decode clears them, so MaxLineErrors limits the
        // failures in a row before CheckLink reports the link as down.
        ++LineErrors;
        return 1;
    }
    const uint8_t* b = reply + 2;
    const auto speed = [&status](int32_t v) {
        status.speed = v;
        status.flags |= kBQWFlagSpeed;
    };
    // Unchanged bytes are not decoded again, except when the record holds state 17 or 19, which
    // may have been stored without a change in the bytes. WaitForState zeroes the stored bytes to
    // get a fresh decode by the same comparison.
    const bool same = std::memcmp(b, m_status, 9) == 0;
    if (!same || status.Operation == kStateNotAvailable || status.Operation == kStateRecordOverrun) {
        std::memcpy(m_status, b, 9);
        int32_t state = -1;
        bool motion = false;
        // The order of the tests is their priority, as several bits can be set together. A deck
        // that shows both the record bit (b[1] & 0x02) and the play bit (b[1] & 0x01) is handled
        // by the record branch.
        if (b[0] & 0x04) {
            state = kStateNotAvailable, speed(0);
        } else if (b[0] & 0x20) {
            state = kStateNoTape, speed(0);
        } else if (b[1] & 0x20) {
            state = kStateStopped, speed(0);
        } else if (b[2] & 0x02) {
            state = kStateStill, speed(0);
        } else if (b[1] & 0x02) {
            // The record bit does not settle it alone. With b[4] & 0x04 set and b[7] & 0x01 clear,
            // the deck counts as moving, unless b[3] has bit 0 without bit 1: there 0x01 means
            // recording, while 0x00 and 0x03 mean moving.
            const bool playing = (b[4] & 0x04) && !(b[7] & 0x01) && (!(b[3] & 0x01) || (b[3] & 0x02));
            state = playing ? kStateMoving : kStateRecording, speed(N);
        } else if (b[1] & 0x04) {
            // The deck gives no figure for a wind, so a nominal 90x is entered, negative for
            // rewind.
            state = kStateMoving, speed(kFastWind);
        } else if (b[1] & 0x08) {
            state = kStateMoving, speed(-kFastWind);
        } else if (b[1] & 0x01) {
            state = kStateMoving, speed(N);
        } else if (b[2] & 0x38) {
            // The status bytes hold no speed for these modes; the block under the motion flag
            // works it out.
            state = kStateMoving;
            motion = true;
        } else if (b[1] & 0x10) {
            state = kStateNoTape;
        }
        if (state < 0) {
            bkTrace("\nExt Unknown Status: %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X -  %02X %02X %02X %02X "
                    "%02X %02X %02X %02X %02X %02X",
                    b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], m_status[9], m_previous[0], m_previous[1],
                    m_previous[2], m_previous[3], m_previous[4], m_previous[5], m_previous[6], m_previous[7],
                    m_previous[8], m_previous[9]);
            // Keeps the state from before. The new bytes are already stored, so the same unknown
            // status is not traced again on the next poll.
            StoreStatus(status);
            return 0;
        }
        status.Operation = state;
        // The speed from the record if it is flagged as valid, otherwise normal play for states 2
        // and 3 and zero for the rest.
        const auto current = [&status] {
            if (status.flags & kBQWFlagSpeed) {
                return status.speed;
            }
            return (status.Operation == 2 || status.Operation == 3) ? N : 0;
        };
        if (motion) {
            if (SpeedSenseAllowed.load()) {
                uint8_t sense[kSonyMaxPacket];
                // Some answers carry one data byte and some two; the fine part is taken from the
                // second if the count allows it. A deck that does not answer is not asked again
                // until SpeedSenseAllowed is set, as the eject command does.
                if (Send({0x60, 0x2E}, sense) == 0 && (sense[0] & 0xF0) == 0x70 && sense[1] == 0x2E) {
                    speed(Ext422CodeToSpeed(sense[2], (sense[0] & 0x0F) >= 2 ? sense[3] : 0));
                    if (current() == 0) {
                        status.Operation = kStateStill;
                    }
                } else {
                    SpeedSenseAllowed = 0;
                }
            } else if (m_lastUnchangedMs != UINT64_MAX && SyncChannel() &&
                       int64_t(m_lastUnchangedMs + 1000) < int64_t(int32_t(SyncChannel()->GetTimeStamp()))) {
                status.Operation = kStateStill;
                speed(0);
            }
            // This bit says that the tape is running even when the speed sensed is zero. The speed
            // then becomes 655, about a hundredth of normal play, so that the record does not show
            // a moving deck at speed 0.
            if (b[4] & 0x01) {
                status.Operation = kStateMoving;
                if (current() == 0) {
                    speed(655);
                }
            }
            // Speed codes have no sign. Bit 0x04 of b[2] means reverse, and the sign is turned
            // where it disagrees.
            const int32_t v = current();
            if (((b[2] & 0x04) && v > 0) || (!(b[2] & 0x04) && v < 0)) {
                speed(-v);
            }
        }
        // Changed bytes are taken as the sign that the deferred clip has begun; clearing the flag
        // lets the block further down publish it.
        status.flags &= ~kDeferredFlag;
        // The edit selection is left alone while the deck is in local, and also when 0x20 is set
        // with none of the track bits. A byte of 0x53 gives Param1 bit 0 = 1 for video and Param2
        // = 3 for audio.
        if (!(b[0] & 0x01) && !((b[5] & 0x20) && !(b[5] & 0x1F))) {
            status.Param1 = (status.Param1 & ~1) | ((b[5] >> 4) & 1);
            // A nonzero selection replaces the low four bits alone and keeps the higher ones; zero
            // clears the whole of Param2.
            status.Param2 = (b[5] & 0x0F) != 0 ? ((status.Param2 & ~0x0F) | (b[5] & 0x0F)) : 0;
            status.flags |= kBQWFlagKeepParams;
        }
        m_autoMode = (b[3] & 0x80) ? 1 : 0;
    }
    // Moves the deferred clip into the status record once its flag is gone. The stored name is
    // emptied in the process, so each clip is published one time. A missing in point becomes 0,
    // and for a missing out point the deck is asked.
    if (!(status.flags & kDeferredFlag) && m_deferredName[0] != '\0') {
        std::snprintf(status.text, 9, "%s", m_deferredName);
        status.flags |= kBQWFlagClipName;
        m_deferredName[0] = '\0';
        status.Value2 = m_deferredIn == -1 ? 0 : m_deferredIn;
        m_deferredIn = -1;
        status.flags |= kBQWFlagValue2;
        if (m_deferredOut != -1) {
            status.Value3 = m_deferredOut;
            m_deferredOut = -1;
            status.flags |= kBQWFlagValue3;
        } else if (Send({0x60, 0x11}, reply) == 0 && reply[0] == 0x74 && reply[1] == 0x11) {
            status.Value3 = FromBcd(reply + 2);
            status.flags |= kBQWFlagValue3;
        } else {
            status.flags &= ~uint32_t(kBQWFlagValue3);
        }
    }
    if (status.Operation == kStateRecording) {
        m_recordingSeen = 1;
    } else if (m_recordingSeen) {
        SettingsMs = uint32_t(bkClockMs());
    }
    StoreStatus(status);
    LineErrors = 0;
    if (Debug.load() != 0 && std::memcmp(m_status, m_previous, sizeof m_status) != 0) {
        bkTrace("\nExt Status Change %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X -  %02X %02X %02X %02X %02X "
                "%02X %02X %02X %02X %02X",
                m_status[0], m_status[1], m_status[2], m_status[3], m_status[4], m_status[5], m_status[6],
                m_status[7], m_status[8], m_status[9], m_previous[0], m_previous[1], m_previous[2], m_previous[3],
                m_previous[4], m_previous[5], m_previous[6], m_previous[7], m_previous[8], m_previous[9]);
    }
    std::memcpy(m_previous, m_status, sizeof m_status);
    return 0;
}

int32_t CExt422::TrackTimecode(int32_t* timing) {
    BkSectionLock hold(ChannelLock());
    BQWCommand status = Status();
    // The position before this read. Whether the new one differs decides if the read can say
    // anything about a frame edge.
    const uint32_t c0 = uint32_t(status.Value1);
    if (timing) {
        *timing = 16;
    }
    if (CheckLink(true) != 0) {
        status.Operation = kStateNotAvailable;
        StoreStatus(status);
        return -1;
    }
    const uint8_t source = TimecodeSource;
    // For sources 1 and 2 an untimed read adds 0x20 to ask for the user bits as well: source 1
    // asks with 0x21, or with 0x01 when timing is wanted. Source 4 asks with 4 and the others with
    // 3.
    uint8_t requested = source == 1 || source == 2 ? uint8_t(source | (timing ? 0 : 0x20)) : source == 4 ? 4 : 3;
    uint8_t reply[kSonyMaxPacket];
    for (;;) {
        if (Send({0x61, 0x0C, requested}, reply) != 0) {
            ++LineErrors;
            return 1;
        }
        // The deck has nothing of the kind asked for. The request is repeated without the user
        // bits, and since that bit is then gone, the loop runs at most twice.
        if (reply[0] == 0x70 && reply[1] == 0x0D && (requested & 0x20)) {
            requested &= uint8_t(~0x20);
            continue;
        }
        break;
    }
    const uint64_t now = LastTransactionMs.load();
    const int dataCount = reply[0] & 0x0F;
    const uint8_t cmd2 = reply[1];
    uint32_t n = c0;
    // An answer without a timecode (user bits alone, or 70 0D) leaves the
    // position as it was.
    if (cmd2 != 0x05 && cmd2 != 0x07 && dataCount >= 4) {
        // The drop-frame flag tells 30 from 29.97 drop frame only: a deck
        // found to run at 24 or 25 frames keeps its type.
        const bool thirty = TimecodeType == int32_t(kTcType30) || TimecodeType == int32_t(kTcType2997Drop);
        if (!ManualTimecodeType && (ForceTCType == 0 || ForceTCType == 6) && thirty) {
            // Must come before FromBcd, which counts by this type: 00:01:00:02 is frame 1800 in
            // drop frame and 1802 at 30.
            SetType((reply[2] & 0x40) ? kTcType2997Drop : kTcType30);
        }
        n = uint32_t(FromBcd(reply + 2));
        const int32_t state = status.Operation;
        const int32_t v = (status.flags & kBQWFlagSpeed) ? status.speed : (state == 2 || state == 3) ? N : 0;
        const bool rolling = (state == kStateMoving || state == kStateRecording) && (v == N || v == 0);
        if (!rolling) {
            // A deck that stopped or wound may roll again on another phase.
            m_boundsKnown = false;
        }
        // The same frame twice, or a deck not at normal speed, gives no usable edge; the time
        // alone is noted.
        if (n == c0 || !rolling) {
            m_lastUnchangedMs = now;
        } else {
            FrameStartEstimate(n, c0, now, timing);
        }
        status.Value1 = int32_t(n);
        status.flags |= kTimecodeRead;
        StoreStatus(status);
    }
    // Called for answers without a timecode too, since these may hold user bits. Then n is still
    // the position from before.
    StoreTimecode(cmd2, n, reply, dataCount, uint8_t(requested & 0x0F));
    m_lastTimecodeMs = now;
    LineErrors = 0;
    return 0;
}

// Each read at normal speed bounds the start of the frame it saw: that
// frame began before the request reached the deck, and the frame after the
// one the read before it saw began after that request reached the deck.
// Carried from frame to frame (one frame an edge), the bounds of every read
// since the deck began to roll narrow down the edge: reads that come right
// after an edge (as a caller waiting for the vertical interval reads) bound
// it from above within a millisecond or two, reads just before one bound it
// from below. The estimate is the latest start the reads allow, less the
// request's usual way to the deck. Bounds that no longer meet (the deck
// rolled again off its old phase, or a request was held up on its way) give
// way to the new read's own.
void CExt422::FrameStartEstimate(uint32_t n, uint32_t c0, uint64_t now, int32_t* timing) {
    const int64_t f = DeckFrameUs;
    // Taken as signed, so that a step backwards gives a negative count and sets no lower bound
    // below.
    const int64_t d = int64_t(int32_t(n - c0));
    // The core's clock counts whole milliseconds: the request left up to
    // one after the one it stamps.
    int64_t high = int64_t(now + kRequestReachedMs + 1) * 1000;
    int64_t low = INT64_MIN;
    // If the read before was stamped 1000 ms and the new frame is d = 3 further on at 40000 us a
    // frame, the new frame began after 1001000 + 2 * 40000 = 1081000 us. With this read stamped
    // 1100 ms the upper bound is 1102000 us.
    if (d >= 1 && m_lastTimecodeMs.load() != UINT64_MAX) {
        low = int64_t(m_lastTimecodeMs.load() + kRequestReachedMs) * 1000 + (d - 1) * f;
    }
    // Moves the old bounds on to the new frame and widens them by the drift: over 50 frames each
    // side gives way by 50 * 20 = 1000 us.
    if (m_boundsKnown && low < high) {
        const int64_t frames = int64_t(int32_t(n - m_candidateFrame));
        const int64_t slack = kPhaseDriftUs * (frames < 0 ? -frames : frames);
        const int64_t carriedLow = m_lowUs == INT64_MIN ? INT64_MIN : m_lowUs + frames * f - slack;
        const int64_t carriedHigh = m_highUs + frames * f + slack;
        const int64_t lo = std::max(low, carriedLow);
        const int64_t hi = std::min(high, carriedHigh);
        // The narrower interval is taken if the two overlap; if not, the bounds of this read stand
        // alone.
        if (lo < hi) {
            low = lo;
            high = hi;
        }
    }
    m_lowUs = low;
    m_highUs = high;
    m_boundsKnown = true;
    // With the bounds 1081000 and 1102000 the estimate is 1101000 us. It may not fall below the
    // lower bound, which matters once the interval is narrower than a millisecond.
    int64_t k = high - int64_t(kRequestReachedMs) * 1000;
    if (low != INT64_MIN && k < low) {
        k = low;
    }
    m_candidateUs = uint64_t(k);
    m_candidateFrame = n;
    m_estimated = true;
    // The sync channel wants milliseconds: 1101000 us becomes 1101, less the lead of 8, so 1093.
    if (SyncChannel()) {
        SyncChannel()->SetTimeStamp(int32_t(uint32_t(uint64_t(k) / 1000 - kStampLeadMs)));
    }
    // Half the width of the interval in whole milliseconds is the uncertainty reported: (1102000 -
    // 1081000) / 2000 = 10. Without a lower bound, or beyond it, 16 is the cap.
    const int64_t halfMs = low == INT64_MIN ? 16 : std::min<int64_t>((high - low) / 2000, 16);
    m_lastHalf = int32_t(halfMs);
    if (timing) {
        *timing = int32_t(halfMs);
    }
}

bool CExt422::FrameStart(uint32_t frame, uint64_t* startUs) {
    BkSectionLock hold(ChannelLock());
    // Only while the deck has rolled at normal speed since the estimate:
    // across a wind or a stop the frames on tape say nothing of the time.
    if (!m_estimated || !m_boundsKnown) {
        return false;
    }
    // Signed, so frames before the estimated one work as well. Five frames on at 40000 us puts the
    // start 200 ms later.
    const int64_t frames = int64_t(int32_t(frame - m_candidateFrame));
    *startUs = uint64_t(int64_t(m_candidateUs) + frames * int64_t(DeckFrameUs));
    return true;
}

// Files an answer with the sync channel by its kind, cmd2: LTC, VITC, or user bits of either. An
// answer of 8 data bytes has the timecode in the first four and the user bits in the last four.
// Without a sync channel nothing is stored.
void CExt422::StoreTimecode(uint8_t cmd2, uint32_t n, const uint8_t* reply, int dataCount, uint8_t requested) {
    CDSyncChannel* sync = SyncChannel();
    if (sync == nullptr) {
        return;
    }
    // Packs four reply bytes into a word, the first one lowest.
    const auto word = [reply](int at) {
        return int32_t(uint32_t(reply[at]) | uint32_t(reply[at + 1]) << 8 | uint32_t(reply[at + 2]) << 16 |
                       uint32_t(reply[at + 3]) << 24);
    };
    // The second round exists for an unknown kind: it is replaced once by the kind that was asked
    // for. If that is unknown too, the default branch gives up.
    for (int round = 0; round < 2; ++round) {
        switch (cmd2) {
        case 0x00: case 0x01: return;
        case 0x02: case 0x04:
            sync->SetLtcTimecode(int32_t(n));
            if (dataCount == 8) {
                sync->SetLtcUserBits(word(6));
            }
            return;
        case 0x05: sync->SetLtcUserBits(word(2)); return;
        case 0x06:
            sync->SetVitcTimecode(int32_t(n));
            if (dataCount == 8) {
                sync->SetVitcUserBits(word(6));
            }
            return;
        case 0x07: sync->SetVitcUserBits(word(2)); return;
        case 0x0D: bkTrace("TC type 0x%0X missing in vtr ", unsigned(requested)); return;
        case 0x14:
            sync->SetLtcTimecode(int32_t(n));
            if (dataCount == 8) {
                sync->SetLtcUserBits(word(6));
            }
            // One timecode answers for both kinds here, so the LTC values are copied to VITC; case
            // 0x16 does the reverse.
            sync->SetVitcTimecode(sync->GetLtcTimecode());
            sync->SetVitcUserBits(sync->GetLtcUserBits());
            return;
        case 0x16:
            sync->SetVitcTimecode(int32_t(n));
            if (dataCount == 8) {
                sync->SetVitcUserBits(word(6));
            }
            sync->SetLtcTimecode(sync->GetVitcTimecode());
            sync->SetLtcUserBits(sync->GetVitcUserBits());
            return;
        default:
            if (round == 0 && (dataCount == 4 || dataCount == 8)) {
                bkTrace("Invalid assume TC.");
                cmd2 = requested;
                continue;
            }
            bkTrace("Invalid TC.");
            return;
        }
    }
}

// ---- Operation records -------------------------------------------------------------

int CExt422::Queue(const ExtOperation* steps, int count) { return StartChain(steps, count); }

namespace {
// Builds one step of a chain. The lead and the argument default to 0, as the edit set-ups are the
// places that give them.
ExtOperation Op(int32_t code, int32_t speed, uint32_t a, uint32_t b, int32_t count, int32_t lead = 0,
                int32_t argument = 0) {
    ExtOperation op;
    op.code = code;
    op.argument = argument;
    op.lead = lead;
    op.speed = speed;
    op.targetA = a;
    op.targetB = b;
    op.count = count;
    return op;
}
}  // namespace

// ---- Commands -------------------------------------------------------------------------

void CExt422::WaitForState(int32_t state, bool /*setAfter*/) {
    // Polls the status until the deck reports the wanted state, so a caller that reads the status
    // next finds the command's effect. On a slow network line the wait is skipped.
    if (SlowNetworkComPort != 0) {
        return;
    }
    // Nine rounds with 33 ms of sleep each make about 0.3 s, plus the time of the exchanges. An
    // unavailable deck ends the wait early.
    for (int i = 0; i < 9; ++i) {
        const int32_t now = DeckState();
        if (now == state || now == kStateNotAvailable) {
            break;
        }
        DecodeStatus();
        bkThreadSleep(33);
    }
    // A deck still on its way keeps the state it reports; the next decode
    // reads its bytes afresh instead of taking them as unchanged.
    if (DeckState() != state) {
        BkSectionLock hold(ChannelLock());
        std::memset(m_status, 0, 9);
    }
}

int CExt422::Command(BQWCommand* record) {
    if (record == nullptr) {
        return -1;
    }
    CExt::Command(record);
    if (record->size > kBQWCommandSize) {
        record->size = kBQWCommandSize;
    }
    // Turns relative points into absolute ones, so the cases below deal with one kind: at position
    // 1000 a relative Value2 of 25 becomes 1025 and its flag is swapped. A status copy is left
    // out, because its record is there to be filled.
    if (record->Operation != kBQWStatusCopy) {
        const int32_t now = int32_t(DeckPosition());
        const struct {
            uint32_t relative, absolute;
            int32_t* value;
        } points[] = {{kBQWFlagValue2Relative, kBQWFlagValue2, &record->Value2},
                      {kBQWFlagValue3Relative, kBQWFlagValue3, &record->Value3},
                      {kBQWFlagValue1Relative, kBQWFlagValue1, &record->Value1}};
        for (const auto& point : points) {
            if (record->flags & point.relative) {
                *point.value += now;
                record->flags = (record->flags & ~point.relative) | point.absolute;
            }
        }
    }
    const uint32_t flags = record->flags;
    const int32_t position = (flags & kBQWFlagValue1) ? record->Value1 : -1;
    // Without an in point of its own, a command starts at the position in Value1; -1 means that
    // neither was given.
    const int32_t in = (flags & kBQWFlagValue2) ? record->Value2 : position;
    const int32_t out = (flags & kBQWFlagValue3) ? record->Value3 : -1;
    char name[9] = {};
    if (flags & kBQWFlagClipName) {
        ClipName(name, record->text);
    }
    uint8_t reply[kSonyMaxPacket];
    int result = 0;
    switch (record->Operation) {
    case 0: case 18: case 19:
        result = Stop(position);
        if (result == 0) {
            WaitForState(kStateStopped, true);
        }
        return result;
    case kBQWCue:
        // With a clip name this loads the clip, otherwise it cues to a frame. With no position Cue
        // gets -1, which holds the deck where it is.
        result = (flags & kBQWFlagClipName) ? LoadClip(name, in, out) : Cue(position);
        if (result == 0) {
            WaitForState(kStateStill, true);
        }
        return result;
    case kBQWPlay: return PlayCommand(record, in, out);
    case kBQWRecord:
        result = Record(in, out);
        if (result == 0) {
            WaitForState(kStateRecording, true);
        }
        return result;
    // Without a clip name there is nothing to prepare, and the command acts as a stop.
    case 4: return (flags & kBQWFlagClipName) ? PrepareRecordClip(name, in, out) : Stop(-1);
    case kBQWEject:
        if (Send({0x20, 0x0F}, reply) != 0) {
            return 1;
        }
        // These flags are cleared when the deck refuses a feature. After an eject they are set
        // again, so the features get another try.
        VarAllowed = SpeedSenseAllowed = ClipNamesOn = ClipCommandsOn = 1;
        return 0;
    case kBQWEdit: return SetupEdit(record);
    case 9:
        if (flags & kBQWFlagClipName) {
            return SetClipName(name);
        }
        record->Value1 = -1;
        return -1;
    case kBQWEndEdit: return EeSwitch(record);
    case kBQWStatusCopy: return CopyStatus(record);
    case kBQWGetValue: case kBQWSetValue: case kBQWTestValue: return ValueCmd(record);
    case kBQWRefreshTime: TrackTimecode(nullptr); return 0;
    case kBQWRefreshStatus: DecodeStatus(); return 0;
    case kBQWRefreshDevice:
        // The full check steps the probe, so repeated refreshes bring a lost link back.
        // DetectVtrType does nothing as long as the link is down.
        CheckLink(false);
        DetectVtrType();
        return 0;
    default: return 0;
    }
}

// Plays a clip, a range or from the present position. In auto mode a clip may be deferred behind
// the running one or, if it is already loaded, simply started.
int CExt422::PlayCommand(BQWCommand* record, int32_t in, int32_t out) {
    int32_t speed = N;
    if (record->flags & kBQWFlagSpeed) {
        speed = record->speed;
    } else {
        record->speed = N;
    }
    // The choices below go by the auto mode and the running state, so both are read afresh first.
    DecodeStatus();
    const bool named = (record->flags & kBQWFlagClipName) != 0;
    char name[9] = {};
    if (named) {
        ClipName(name, record->text);
    }
    int result = 0;
    bool loaded = false;
    if (m_autoMode.load()) {
        const BQWCommand status = Status();
        // The record asks for a deferred start and a clip is running: it is handed to the deck as
        // the next one, and the tape keeps moving.
        if (status.Operation == kStateMoving && (record->flags & 1)) {
            return SetDeferred(named ? name : nullptr, record->Value2, record->Value3);
        }
        // The same name and in point as in the status record mean that the clip is loaded already,
        // so a plain play will do.
        if ((record->flags & 0x2100) == 0x2100 && std::strncmp(name, status.text, 8) == 0 &&
            record->Value2 == status.Value2) {
            result = Play(N, -1, -1);
            loaded = true;
        }
    }
    if (!loaded) {
        if (named) {
            LoadClip(name, in, out);
        }
        // The clip was loaded with its own in point; a Value1 now decides where to start. With
        // Value2 = 100 and Value1 = 500 the clip is loaded at 100 and played from 500.
        if (record->flags & kBQWFlagValue1) {
            in = record->Value1;
        }
        result = Play(speed, in, out);
    }
    if (speed == N) {
        WaitForState(kStateMoving, false);
    }
    return result;
}

// The flags choose one of three jobs: with all bits of 0x426 the packet EditOff uses, with the
// keep-parameters flag a new edit preset, and otherwise a switch of the deck's input and output
// monitoring mode.
int CExt422::EeSwitch(BQWCommand* record) {
    const uint32_t f = record->flags;
    uint8_t reply[kSonyMaxPacket];
    if ((f & 0x426) == 0x426) {
        return Send({0x20, 0x64}, reply) != 0 ? 1 : 0;
    }
    if (f & kBQWFlagKeepParams) {
        SetEditPreset(record->Param1, record->Param2, record->Param3);
        // Enters the selection in the status record at once, without waiting for the deck to
        // report it. The lock spans read and write, so that a poll in between is not overwritten.
        BkSectionLock hold(ChannelLock());
        BQWCommand status = Status();
        status.Param1 = record->Param1;
        status.Param2 = record->Param2;
        status.Param3 = record->Param3;
        status.flags |= kBQWFlagKeepParams;
        StoreStatus(status);
        return 0;
    }
    int sent;
    if (record->Param2 != 0 || record->Param1 != 0) {
        sent = Send({0x20, uint8_t(f != 0 ? 0x61 : 0x63)}, reply);
    } else if (f == 0) {
        sent = Send({0x41, 0x37, 0x00}, reply);
    } else {
        sent = Send({0x20, 0x60}, reply);
    }
    // For the switching packets the outcome is in Value2, 1 for sent and 0 for failed; the result
    // is 1 in both cases.
    record->Value2 = sent == 0 ? 1 : 0;
    return 1;
}

// Reads one kind of time or user bits without touching the status record. The result is raw:
// ValueGet converts the timecode kinds to frames and hands out user bits as they are.
int CExt422::ReadTimecode(int32_t kind) {
    if (CheckLink(true) != 0) {
        return -1;
    }
    BkSectionLock hold(ChannelLock());
    const uint8_t data = kind == 0 || kind == 1 ? 4 : kind == 2 ? 1 : kind == 3 ? 2 : kind == 4 ? 0x10 : kind == 5 ? 0x20 : 0x33;
    uint8_t reply[kSonyMaxPacket];
    if (Send({0x61, 0x0C, data}, reply) != 0) {
        return 0;
    }
    // The first data byte, the frames, goes lowest: 12 30 05 01 becomes 0x01053012, which is
    // 01:05:30:12.
    return int(uint32_t(reply[2]) | uint32_t(reply[3]) << 8 | uint32_t(reply[4]) << 16 | uint32_t(reply[5]) << 24);
}

int CExt422::CopyStatus(BQWCommand* record) {
    if (record == nullptr) {
        return -1;
    }
    if (CheckLink(true) != 0) {
        record->Operation = kStateNotAvailable;
        return -1;
    }
    // Read before the status is copied, so the copy holds the new position.
    if (record->flags & kBQWFlagReadTimeFirst) {
        TrackTimecode(nullptr);
    }
    BkSectionLock hold(ChannelLock());
    BQWCommand status = Status();
    // A deck that no longer moves will not reach a deferred clip by playing on, so the mark is
    // taken away here, in the stored record as well.
    if (status.Operation != kStateMoving && (status.flags & kDeferredFlag)) {
        status.flags &= ~kDeferredFlag;
        StoreStatus(status);
    }
    *record = status;
    record->flags |= 0x10002;
    // Tells the caller when the position in the copy was read, in milliseconds cut to 32 bits.
    record->ValueCommand = int32_t(uint32_t(m_lastTimecodeMs.load()));
    return 0;
}

int CExt422::GetClipName(char* /*text*/, int32_t /*selector*/) {
    // Only decks of another command set name their clips; that set is off.
    return -1;
}

int CExt422::Stop(int32_t /*how*/) {
    uint8_t reply[kSonyMaxPacket];
    // A stop goes out even over a link counted as down. Its answer is not read: after a short wait
    // the flush discards what came, and the result is -1. Play and Seek do the same with their own
    // packets.
    if (CheckLink(true) != 0) {
        uint8_t packet[kSonyMaxPacket] = {0x20, 0x00};
        SendPacket(packet, nullptr);
        bkThreadSleep(33);
        FlushPort(0, 0);
        return -1;
    }
    // Comes before the packet, as a queued step could otherwise set the deck moving again after
    // the stop.
    CancelChain();
    return Send({0x20, 0x00}, reply) != 0 ? 1 : 0;
}

// Sends the magnitude as a two-byte code, index first and fine part second; 65520 goes out as 40
// 00. The direction lies in cmd2, so a negative speed must not be passed.
int CExt422::SendSpeed(uint8_t cmd2, int32_t magnitude) {
    const int32_t code = Ext422SpeedToCode(magnitude);
    uint8_t reply[kSonyMaxPacket];
    return Send({0x22, cmd2, uint8_t(code >> 8), uint8_t(code & 0xFF)}, reply);
}

// Without points this is one packet for the speed. With an out point alone, a step that ends the
// run at that point is queued. With an in point the deck is first brought there and a chain of two
// steps takes over. A value of -1 means that a point is not given.
int CExt422::Play(int32_t speed, int32_t from, int32_t to) {
    uint8_t reply[kSonyMaxPacket];
    if (CheckLink(true) != 0) {
        uint8_t packet[kSonyMaxPacket] = {0x20, 0x01};
        SendPacket(packet, nullptr);
        bkThreadSleep(33);
        FlushPort(0, 0);
        return -1;
    }
    // A deck that takes clip commands gets both points and plays the range itself. If any of the
    // four packets fails, the queued steps below are used instead.
    if (ClipCommandsOn.load() && from != -1 && to != -1) {
        if (Send({0x40, 0x41}, reply) == 0 && SendTimecode(0x44, 0x14, from) == 0 &&
            SendTimecode(0x44, 0x15, to) == 0 && Send({0x20, 0x01}, reply) == 0) {
            return 0;
        }
    }
    if (from == -1 && to == -1) {
        int last;
        if (speed == N) {
            last = Send({0x20, 0x01}, reply);
        } else {
            {
                // The requested speed is entered in the record at once, under the lock, because
                // the status bytes do not hold it.
                BkSectionLock hold(ChannelLock());
                BQWCommand status = Status();
                status.speed = speed;
                status.flags |= kBQWFlagSpeed;
                StoreStatus(status);
            }
            const bool reverse = speed < 0;
            const int32_t magnitude = Abs(speed);
            // Beyond 10x a plain wind is sent, without a speed. Up to 2x variable play is used
            // while the deck allows it, and what lies between goes out as a shuttle speed.
            if (magnitude > kTenX) {
                last = Send({0x20, uint8_t(reverse ? 0x20 : 0x10)}, reply);
            } else if (VarAllowed.load() && magnitude <= kTwoX) {
                // A deck that fails here is not asked for variable play again until VarAllowed is
                // set; later slow speeds take the shuttle command.
                if (SendSpeed(reverse ? 0x22 : 0x12, magnitude) != 0) {
                    VarAllowed = 0;
                    return 1;
                }
                return 0;
            } else {
                last = SendSpeed(reverse ? 0x23 : 0x13, magnitude);
            }
        }
        return last != 0 ? 1 : 0;
    }
    // The tape is left running as it is; the queued step merely watches for the out point.
    if (from == -1) {
        const ExtOperation run = Op(kExtOpPlayRunOut, speed, kNone, uint32_t(to), 10);
        Queue(&run, 1);
        return 0;
    }
    // Tries the deck's own cue first. A deck that does not acknowledge it loses AccurateSeek, and
    // the steps of the channel thread do the seeking from then on.
    if (AccurateSeek.load() && DeckSeek.load()) {
        if (SendTimecode(0x24, 0x31, from, reply) != 0 || !Acknowledged(reply)) {
            if (uint32_t(from) != DeckPosition() + 1) {
                bkThreadSleep(2);
            }
            AccurateSeek = 0;
        }
    }
    // A chain still running would fight the cue and the steps started below.
    CancelChain();
    const bool deckSeeks = AccurateSeek.load() && DeckSeek.load();
    // Without an out point and without a cue of its own, the deck is set to normal play so that
    // the queued seek starts on a moving tape. In the other cases it is cued to the in point.
    if (to == -1) {
        if (deckSeeks) {
            Seek(from, 1);
        } else {
            Play(N, -1, -1);
        }
    } else {
        Seek(from, 1);
    }
    int32_t count = 4;
    if (deckSeeks) {
        bkThreadSleep(66);
        DecodeStatus();
        count = 0;
    }
    // The first step reaches the in point. The second plays on from it, or runs until the out
    // point when there is one.
    ExtOperation chain[2] = {Op(kExtOpSeek, speed, uint32_t(from), uint32_t(from), count),
                             to == -1 ? Op(kExtOpPlay, speed, uint32_t(from), kNone, 4)
                                      : Op(kExtOpPlayRunOut, speed, kNone, uint32_t(to), 10)};
    Queue(chain, 2);
    return 0;
}

int CExt422::Cue(int32_t frame) { return Seek(frame, 1); }

// Brings the deck to a frame. With cueNow set this is the deck's own cue, and a refusal is
// reported as 1. Otherwise the deck's cue, a creep or a seek by the channel thread is used,
// depending on the distance and on what the deck has accepted so far.
int CExt422::Seek(int32_t target, int cueNow) {
    uint8_t reply[kSonyMaxPacket];
    if (CheckLink(true) != 0) {
        uint8_t packet[kSonyMaxPacket] = {0x22, 0x11, 0, 0};
        SendPacket(packet, nullptr);
        bkThreadSleep(33);
        FlushPort(0, 0);
        return -1;
    }
    const uint32_t here = DeckPosition();
    // No target means holding the present frame: a jog command at speed 0. The same packet serves
    // when the deck already is on the target.
    if (target == -1) {
        return Send({0x22, 0x11, 0, 0}, reply) != 0 ? 1 : 0;
    }
    if (uint32_t(target) == here && Send({0x22, 0x11, 0, 0}, reply) == 0) {
        return 0;
    }
    // The difference is taken as signed, so both directions count; more than 3 frames is far.
    const bool far = Abs(int32_t(uint32_t(target) - here)) > 3;
    bool refused = false;
    if (cueNow != 0 || (AccurateSeek.load() && far)) {
        uint8_t bcd[4];
        Bcd(target, bcd);
        bkTrace("VTRSeek=%c%c:%c%c:%c%c:%c%c(%ld-%ldt) ", '0' + (bcd[3] >> 4), '0' + (bcd[3] & 15),
                '0' + (bcd[2] >> 4), '0' + (bcd[2] & 15), '0' + (bcd[1] >> 4), '0' + (bcd[1] & 15),
                '0' + ((bcd[0] >> 4) & 3), '0' + (bcd[0] & 15), long(target), long(TimecodeType));
        if (SendTimecode(0x24, 0x31, target, reply) != 0 || !Acknowledged(reply)) {
            bkThreadSleep(66);
            // One repeat after 66 ms. A second refusal clears AccurateSeek, which also steers
            // later seeks to the channel thread.
            if (SendTimecode(0x24, 0x31, target, reply) != 0 || !Acknowledged(reply)) {
                AccurateSeek = 0;
                refused = true;
            }
        }
        if (AccurateSeek.load()) {
            return 0;
        }
        if (cueNow == 0 && !OperationCurrent()) {
            bkTrace("VTRThreadSeek=%ld ", long(target));
            const ExtOperation seek = Op(kExtOpSeek, 0, uint32_t(target), uint32_t(target), 8);
            Queue(&seek, 1);
        }
    } else if (AccurateSeek.load()) {
        // The target is at most 3 frames away: the thread creeps there, unless a step is already
        // running.
        if (!OperationCurrent()) {
            bkTrace("VTRDOnlySeek=%ld ", long(target));
            const ExtOperation creep = Op(kExtOpCreep, 0, uint32_t(target), uint32_t(target), 8);
            Queue(&creep, 1);
        }
        return 0;
    }
    // A cue asked for now is the deck's own: refused, it is reported as
    // refused (the deck stays where it is and the caller decides), never
    // as done; taken, the deck parks by itself, even when an earlier
    // refusal turned the thread's seeks on.
    if (cueNow != 0) {
        return refused ? 1 : 0;
    }
    // More than 10 frames away the tape is set rolling first; nearer than that the queued seek
    // starts from where the deck stands.
    if (Abs(int32_t(uint32_t(target) - DeckPosition())) > 10) {
        Play(N, -1, -1);
    }
    bkTrace("VTRNoCanSeek=%ld ", long(target));
    const ExtOperation seek = Op(kExtOpSeek, 0, uint32_t(target), uint32_t(target), 4);
    Queue(&seek, 1);
    return 0;
}

// Cues to the present position less the member Preroll; the frame count passed in is not used.
int CExt422::CueToPreroll(int32_t /*frames*/) {
    const uint8_t source = TimecodeSource;
    // The position has to be read with source 4 before the target is computed, so the source is
    // switched for the time of the cue and put back afterwards.
    SetTimecodeSource(4);
    Send({0x41, 0x36, 0x01});
    TrackTimecode(nullptr);
    Seek(int32_t(DeckPosition()) - Preroll, 1);
    if (TimecodeSource != source) {
        SetTimecodeSource(source);
    }
    if (source & 3) {
        Send({0x41, 0x36, 0x00});
    }
    // Reads once more under the restored source, so that the stored position belongs to it again.
    TrackTimecode(nullptr);
    return 0;
}

// Sends the name, cut to 8 characters and padded with blanks. A null or empty name is refused with
// -1 before anything is sent.
int CExt422::SetClipName(const char* name) {
    if (name == nullptr || name[0] == '\0') {
        return -1;
    }
    char cut[9];
    ClipName(cut, name);
    BQWCutName(cut, 0);
    uint8_t packet[kSonyMaxPacket] = {0xA8, 0x10};
    PacketName(cut, packet + 2);
    uint8_t reply[kSonyMaxPacket];
    return SendPacket(packet, reply) != 0 ? 1 : 0;
}

// Tells whether the position is in the last 30 frames before the out point; for 100 to 500 that is
// 470 to 500. Beyond the out point the answer is 0.
int CExt422::IsNearOutPoint() {
    const BQWCommand status = Status();
    const uint32_t c = uint32_t(status.Value1), i = uint32_t(status.Value2), o = uint32_t(status.Value3);
    if (c > o) {
        return 0;
    }
    // A clip shorter than 31 frames has no room for that margin, so any frame after its in point
    // counts as near.
    if (o - i < 31) {
        return c > i ? 1 : 0;
    }
    return c >= o - 30 ? 1 : 0;
}

// With clip commands on, the answer is that of GetClipName, which is -1 in this class. With them
// off, it is 1 for a link that is up and -1 otherwise.
int CExt422::CheckReady() {
    if (ClipCommandsOn.load()) {
        char name[16] = {};
        return GetClipName(name, 1);
    }
    return LinkUp.load() ? 1 : -1;
}

// Loads a clip by name, or sets points alone when the name is blank, and mirrors name and points
// in the status record. It needs a live link and clip commands switched on.
int CExt422::LoadClip(const char* name, int32_t in, int32_t out) {
    if (CheckLink(true) != 0 || !ClipCommandsOn.load()) {
        return -1;
    }
    char clip[9] = {};
    ClipName(clip, name);
    // Trailing blanks are removed, so a name of blanks counts as none.
    for (int i = 7; i >= 0 && (clip[i] == ' ' || clip[i] == '\0'); --i) {
        clip[i] = '\0';
    }
    BkSectionLock hold(ChannelLock());
    uint8_t reply[kSonyMaxPacket];
    uint8_t packet[kSonyMaxPacket] = {};
    if (clip[0] != '\0') {
        // This bit is the auto mode. With it the clip is set as a preset, by name alone (48) or
        // with an in point (4C, 4 + 8 data bytes). Without it the deck is cued to the clip, and a
        // missing in point becomes 0.
        if (m_status[3] & 0x80) {
            if (in == -1) {
                packet[0] = 0x48, packet[1] = 0x14;
                PacketName(clip, packet + 2);
            } else {
                packet[0] = 0x4C, packet[1] = 0x14;
                Bcd(in, packet + 2);
                PacketName(clip, packet + 6);
            }
        } else {
            packet[0] = 0x2C, packet[1] = 0x31;
            Bcd(in == -1 ? 0 : in, packet + 2);
            PacketName(clip, packet + 6);
        }
        SendPacket(packet, reply);
    } else {
        SendTimecode(0x44, 0x14, in);
    }
    if (out == -1) {
        Send({0x40, 0x15}, reply);
    } else {
        SendTimecode(0x44, 0x15, out);
        bkThreadSleep(1);
        // Reads the out point back, so that the record holds the one the deck has, which may
        // differ from the one requested.
        if (Send({0x60, 0x11}, reply) == 0 && reply[0] == 0x74 && reply[1] == 0x11) {
            out = FromBcd(reply + 2);
        }
    }
    BQWCommand status = Status();
    if (clip[0] != '\0') {
        std::snprintf(status.text, 9, "%s", clip);
        status.flags |= kBQWFlagClipName;
    }
    // A point that was not given keeps its former value and flag in the record.
    if (in != -1) {
        status.Value2 = in;
        status.flags |= kBQWFlagValue2;
    }
    if (out != -1) {
        status.Value3 = out;
        status.flags |= kBQWFlagValue3;
    }
    StoreStatus(status);
    std::snprintf(m_trace, sizeof m_trace, "Clip load %s %d to %d", clip, int(in), int(out));
    Status422(m_trace);
    return 0;
}

// Hands the deck the clip to play after the running one. The name and points are kept here as
// well, and DecodeStatus moves them into the status record when the deck changes over.
int CExt422::SetDeferred(const char* name, int32_t in, int32_t out) {
    uint8_t reply[kSonyMaxPacket];
    uint8_t packet[kSonyMaxPacket] = {};
    const bool named = name && name[0];
    if (named) {
        if (in == -1) {
            packet[0] = 0xA8, packet[1] = 0x04;
            PacketName(name, packet + 2);
        } else {
            packet[0] = 0xAC, packet[1] = 0x04;
            Bcd(in, packet + 2);
            PacketName(name, packet + 6);
        }
        if (SendPacket(packet, reply) != 0) {
            return 1;
        }
    } else if (SendTimecode(0xA4, 0x04, in == -1 ? 0 : in, reply) != 0) {
        return 1;
    }
    // An out point not after the in point is not sent. The comparison is unsigned, so an in point
    // of -1 is the largest value and leaves the out point out as well.
    if (out == -1 || uint32_t(in) >= uint32_t(out)) {
        if (Send({0xA0, 0x05}, reply) != 0) {
            return 1;
        }
    } else if (SendTimecode(0xA4, 0x05, out, reply) != 0) {
        return 1;
    }
    if (SlowNetworkComPort == 0) {
        for (int i = 0; i < 9 && !(Status().flags & kDeferredFlag); ++i) {
            DecodeStatus();
            bkThreadSleep(33);
        }
    }
    BkSectionLock hold(ChannelLock());
    BQWCommand status = Status();
    // The flag, name and points change under one hold of the lock, so a poll cannot publish a clip
    // that is half entered. Without a name DecodeStatus has nothing to publish.
    status.flags |= kDeferredFlag;
    StoreStatus(status);
    if (named) {
        std::snprintf(m_deferredName, sizeof m_deferredName, "%s", name);
    }
    m_deferredIn = in;
    m_deferredOut = out;
    std::snprintf(m_trace, sizeof m_trace, "Deferred Set %s %d to %d", named ? m_deferredName : "", int(in), int(out));
    Status422(m_trace);
    return 0;
}

// ---- Edits ---------------------------------------------------------------------------

int CExt422::SetEditPreset(int32_t video, int32_t audio, int32_t more) {
    if (CheckLink(true) != 0) {
        return -1;
    }
    BkSectionLock hold(ChannelLock());
    uint8_t reply[kSonyMaxPacket];
    // The first data byte: 0x40 for insert, 0x10 for video and the low two bits for the first two
    // audio channels. Video with channels 1 and 2 gives 0x53.
    const uint8_t b1 = uint8_t(0x40 | ((video & 1) * 0x10) | (audio & 3));
    bool sent = false;
    // Builds the preset with the given number of data bytes, sends it and tells whether that
    // worked. The packet stays in m_editPreset whatever the outcome.
    const auto form = [&](int length, uint8_t d2, uint8_t d3) {
        m_editPreset[0] = uint8_t(0x40 + length);
        m_editPreset[2] = b1;
        m_editPreset[3] = d2;
        m_editPreset[4] = d3;
        return SendPacket(m_editPreset, reply) == 0;
    };
    // Three times -1 selects preset 0x20, and three times 0 clears the selection; in both cases
    // one data byte is enough.
    if (video == -1 && audio == -1 && more == -1) {
        m_editPreset[0] = 0x41;
        m_editPreset[2] = 0x20;
        SendPacket(m_editPreset, reply);
    } else if (video == 0 && audio == 0 && more == 0) {
        m_editPreset[0] = 0x41;
        m_editPreset[2] = 0;
        SendPacket(m_editPreset, reply);
    } else if (TakesTwoBytePreset()) {
        const uint8_t lo = uint8_t(audio & 0xFF);
        // Goes from the longest form to the shortest and stops at the first one sent without
        // error, since || does not evaluate the rest. An audio mask of 0x0123 goes out as 23 and
        // 01 in the form with three bytes.
        sent = ((DeviceType.load() & 0xFCFF) == 0x20A0 && form(3, lo, uint8_t((audio >> 8) & 0x0F))) ||
               form(2, lo, 0) || form(2, uint8_t(audio & 0x0F), 0);
        if (!sent && SendPacket(m_editPreset, reply) != 0) {
            Warning("Unable to set edit preset on sony v3, 2 or 1");
        }
    } else if (audio > 0xFF) {
        sent = form(3, uint8_t(audio & 0xFF), uint8_t(audio >> 8)) || form(3, uint8_t(audio & 0xFF), uint8_t((audio >> 8) & 0x0F));
    } else if (audio > 3) {
        sent = form(2, uint8_t(audio & 0xFF), 0) || form(2, uint8_t(audio & 0x0F), 0);
    }
    DecodeStatus();
    const uint8_t s5 = m_status[5];
    if (!((s5 & 0x40) && ((s5 >> 4) & 1) == (video & 1) && sent)) {
        m_editPreset[0] = 0x41;
        m_editPreset[2] = b1;
    }
    return 0;
}

// Sets the given points and has the deck perform the edit itself, or a preview of it when preview
// is 1. The result is 0 when the deck acknowledged each step and -1 otherwise.
int CExt422::Edit(uint32_t in, uint32_t out, int preview) {
    if (CheckLink(true) != 0) {
        return -1;
    }
    uint8_t reply[kSonyMaxPacket];
    const struct {
        uint32_t point;
        uint8_t cmd2, bit;
        const char *failed, *missing;
    } points[] = {{in, 0x14, 0x01, "Edit - Set in point failed", "Edit - no in point specified or set"},
                  {out, 0x15, 0x02, "Edit - Set out point failed", "Edit - no out point specified or set"}};
    // A point left out is acceptable if the deck already has one: bit 0 of status byte 3 stands
    // for the in point and bit 1 for the out point. If that is missing, the deck is stopped.
    for (const auto& p : points) {
        if (p.point != kNone) {
            if (SendTimecode(0x44, p.cmd2, int32_t(p.point), reply) != 0 || !Acknowledged(reply)) {
                Warning(p.failed);
                return -1;
            }
        } else if (!(StatusByte(3) & p.bit)) {
            Warning(p.missing);
            Stop(-1);
            return -1;
        }
    }
    if (Send({0x20, uint8_t(preview == 1 ? 0x40 : 0x42)}, reply) == 0 && Acknowledged(reply)) {
        return 0;
    }
    Warning(preview == 1 ? "Preview transmit failed" : "Edit transmit failed");
    return -1;
}

int CExt422::EditOn() {
    if (CheckLink(true) != 0) {
        return -1;
    }
    uint8_t reply[kSonyMaxPacket];
    return Send({0x20, 0x65}, reply) != 0 ? 1 : 0;
}

int CExt422::EditOff() {
    if (CheckLink(true) != 0) {
        return -1;
    }
    uint8_t reply[kSonyMaxPacket];
    return Send({0x20, 0x64}, reply) != 0 ? 1 : 0;
}

// Starts a plain record, or an edit by the deck between two points. A timed record the deck does
// not take gives 1.
int CExt422::Record(int32_t in, int32_t out) {
    if (CheckLink(true) != 0) {
        return -1;
    }
    CancelChain();
    uint8_t reply[kSonyMaxPacket];
    // Clip decks, a request without points, and an out point equal to the present position get the
    // plain record command.
    if (ClipCommandsOn.load() || (in == -1 && out == -1) || out == Status().Value1) {
        return Send({0x20, 0x02}, reply) != 0 ? 1 : 0;
    }
    {
        BkSectionLock hold(ChannelLock());
        m_editPreset[0] = 0x41;
        // Outside mode 2 the tracks now chosen on the deck are kept and the insert bit is added: a
        // status byte of 0x13 gives 0x53.
        m_editPreset[2] = EditMode == 2 ? 0x20 : uint8_t(0x40 | (m_status[5] & 0x1F));
        if (SendPacket(m_editPreset, reply) != 0) {
            Warning("Set edit preset failed");
            return -1;
        }
    }
    if (EditMode == 2 && SendTimecode(0x44, 0x04, in, reply) != 0) {
        Warning("Set Timecode preset failed");
    }
    // Edit is reached only with both points given and automatic edits allowed, as the conditions
    // before it end the evaluation.
    if (DisableAutoEdit != 0 || in == -1 || out == -1 || Edit(uint32_t(in), uint32_t(out), 0) != 0) {
        // Steps the channel thread could run for a timed record do not
        // exist: the record is refused rather than reported as started.
        return 1;
    }
    return 0;
}

// Prepares a recording under a clip name. An empty name falls back to the one in the status record
// for the packet.
int CExt422::PrepareRecordClip(const char* name, int32_t in, int32_t out) {
    if (CheckLink(true) != 0) {
        return -1;
    }
    uint8_t reply[kSonyMaxPacket];
    if (out != 0 && out != -1) {
        // The time the deck answers with is a lower limit: an out point of 500 with an answer of
        // 600 becomes 600.
        if (Send({0xA0, 0x1C}, reply) == 0 && reply[1] == 0x1C) {
            const int32_t t = FromBcd(reply + 2);
            if (reply[0] == 0 || out < t) {
                out = t;
            }
        }
    }
    char clip[9] = {};
    const BQWCommand status = Status();
    ClipName(clip, name && name[0] ? name : status.text);
    uint8_t packet[kSonyMaxPacket] = {};
    // With 0 or -1 as the in point the name goes alone, 8 data bytes; otherwise the timecode comes
    // before it, 12 in all.
    if (in != 0 && in != -1) {
        packet[0] = 0xAC, packet[1] = 0x02;
        Bcd(in, packet + 2);
        PacketName(clip, packet + 6);
    } else {
        packet[0] = 0xA8, packet[1] = 0x02;
        PacketName(clip, packet + 2);
    }
    if (SendPacket(packet, reply) != 0) {
        return 1;
    }
    // The out point is sent only if it lies after the in point. An in point of -1 is the largest
    // unsigned value, so no out point goes out with it.
    if (uint32_t(in) < uint32_t(out) && out != -1) {
        SendTimecode(0x44, 0x15, out, reply);
    }
    BkSectionLock hold(ChannelLock());
    BQWCommand stored = Status();
    ClipName(stored.text, name ? name : "");
    StoreStatus(stored);
    return 0;
}

// Clears away a running operation, works out the frame duration of the edit and then branches by
// the edit flag to an insert edit or an edit run by the queued steps.
int CExt422::SetupEdit(BQWCommand* record) {
    if (CheckLink(true) != 0) {
        return -1;
    }
    // A running step gets a second to wind down after the cancel before the set-up sends packets
    // of its own.
    if (OperationCurrent()) {
        CancelChain();
        bkThreadSleep(1000);
    }
    CancelChain();
    // Asks the helper for its time base with value 900. The -1 put into Value1 beforehand shows
    // afterwards whether there was an answer.
    if (HelperEntry) {
        BQWCommand ask;
        BQWInitCommand(&ask);
        ask.Operation = kBQWGetValue;
        ask.ValueCommand = 900;
        ask.flags = 0x10040;
        ask.Value1 = -1;
        HelperEntry(-1, &ask);
        if (ask.Value1 != -1) {
            int32_t num = 0, den = 0;
            if (BQWRateOfTimeBase(uint32_t(ask.Value1), &num, &den) == 0 && num > 0) {
                // A rate of 30000 / 1001 gives 33367 us. A result outside 10 to 100 ms is not
                // taken as a frame duration, and that of the deck is used.
                uint32_t us = uint32_t(std::lround(1000000.0 * den / num));
                if (us < 10000 || us > 100000) {
                    us = DeckFrameUs;
                }
                switch (uint32_t(ask.Value1)) {
                case 571510834u: case 571510843u: case 571510844u: case 595636783u:
                case 595636784u: case 595636786u: case 595636795u: case 595636796u: us *= 2; break;
                default: break;
                }
                EditFrameUs = us;
            }
        }
    }
    return (record->flags & kBQWFlagEdit) ? SetupInsertEdit(record) : SetupAutoEdit(record);
}

// An edit's set-up waits, about 2 s at most, for the deck's cue to its
// preroll point to arrive, or for the deck to move on its own.
void CExt422::WaitForCue(int32_t start) {
    for (int i = 0; i < 30; ++i) {
        bkThreadSleep(33);
        DecodeStatus();
        bkThreadSleep(33);
        TrackTimecode(nullptr);
        if (int32_t(DeckPosition()) == start || DeckState() == kStateMoving) {
            break;
        }
    }
    bkThreadSleep(33);
}

// Here Value1 of the record is a speed, while Value2 and Value3 are the in and out points. The
// deck's selection is cleared and its auto mode switched off, because the queued steps run the
// whole edit.
int CExt422::SetupAutoEdit(BQWCommand* r) {
    uint8_t reply[kSonyMaxPacket];
    {
        BkSectionLock hold(ChannelLock());
        m_editPreset[0] = 0x41;
        m_editPreset[2] = 0;
        SendPacket(m_editPreset, reply);
        Send({0x40, 0x40}, reply);
    }
    const int32_t speed = r->Value1;
    const int32_t start = r->Value2 - Preroll;
    bkThreadSleep(100);
    // If the deck refuses the cue, it is set to play so that the seek step can bring it to the
    // start.
    if (Seek(start, 1) != 0) {
        Play(N, -1, -1);
    }
    if (AccurateSeek.load() && DeckSeek.load()) {
        WaitForCue(start);
    }
    // With an in point of 1000, an out point of 1200, a preroll of 150 and a postroll of 30, the
    // chain seeks to 850, plays from there, starts the record at 1000 with a lead of 4, and runs
    // out at 1230.
    const ExtOperation chain[4] = {
        Op(kExtOpSeek, 0, uint32_t(start), uint32_t(start), 10),
        Op(kExtOpPlay, N, uint32_t(start), kNone, 10),
        Op(kExtOpRecordStart, speed, uint32_t(r->Value2), uint32_t(r->Value3), 4, 4, r->ValueCommand),
        Op(kExtOpPlayRunOut, N, kNone, uint32_t(Postroll + r->Value3), 4)};
    Queue(chain, 4);
    return 0;
}

// Unlike in SetupAutoEdit, Value1 is the in point on the tape, and Value2 and Value3 span the
// source. The tracks are chosen first, then the points are set, the deck goes to its preroll and
// the steps are queued.
int CExt422::SetupInsertEdit(BQWCommand* r) {
    uint8_t reply[kSonyMaxPacket];
    Send({0x40, 0x41}, reply);
    DecodeStatus();
    const BQWCommand status = Status();
    bool twoByte = false;
    {
        BkSectionLock hold(ChannelLock());
        int32_t chosenVideo = 0;
        if (EditMode == 2) {
            m_editPreset[2] = 0x20;
            bkThreadSleep(60);
            twoByte = SendPacket(m_editPreset, reply) != 0 || !Acknowledged(reply);
        } else {
            m_editPreset[2] = 0x53;
            // The selection made on the deck is used if that is allowed and there is one;
            // otherwise the record's goes out through SetEditPreset.
            if (UseVTREditPreset && ((status.Param1 & 1) || status.Param2 != 0)) {
                chosenVideo = status.Param1;
            } else {
                r->Param1 &= 1;
                SetEditPreset(r->Param1, r->Param2, r->Param3);
                chosenVideo = r->Param1;
            }
        }
        // The deck had video selected and this edit does not want it, so the preset is sent again
        // in the form with two bytes.
        if (!twoByte && status.Param1 != 0 && chosenVideo == 0) {
            twoByte = true;
        }
        if (twoByte) {
            m_editPreset[0] = 0x42;
            m_editPreset[3] = uint8_t(m_editPreset[3] | (r->Param2 & 3));
            bkThreadSleep(33);
            // The form with one byte follows when the longer one is refused, and also when the
            // deck had video selected. If this one is not acknowledged, the set-up ends before the
            // tape has been moved.
            if (SendPacket(m_editPreset, reply) != 0 || !Acknowledged(reply) || status.Param1 != 0) {
                bkThreadSleep(60);
                m_editPreset[0] = 0x41;
                if (SendPacket(m_editPreset, reply) != 0 || !Acknowledged(reply)) {
                    return -1;
                }
            }
        }
    }
    const int32_t in = r->Value1;
    // The edit on tape is as long as the source: Value1 = 5000 with a source from 100 to 350 ends
    // at 5250.
    const int32_t o = r->Value1 - r->Value2 + r->Value3;
    if (EditMode == 2 && SendTimecode(0x44, 0x04, in, reply) != 0) {
        Warning("Set Timecode preset failed");
    }
    // The deck needs both points before the queued step starts its own edit. Without automatic
    // edits they stay with the steps alone.
    if (DisableAutoEdit == 0) {
        bkThreadSleep(30);
        if (SendTimecode(0x44, 0x14, in, reply) != 0 || !Acknowledged(reply)) {
            return -1;
        }
        bkThreadSleep(30);
        if (SendTimecode(0x44, 0x15, o, reply) != 0 || !Acknowledged(reply)) {
            return -1;
        }
    }
    CancelChain();
    const bool deckSeeks = AccurateSeek.load() && DeckSeek.load();
    const int32_t start = in - Preroll;
    // A deck that cues by itself is sent to the start of the preroll and waited for; any other is
    // set to play and left to the seek step.
    if (deckSeeks) {
        Seek(start, 1);
    } else {
        Play(N, -1, -1);
    }
    if (deckSeeks) {
        bkThreadSleep(500);
        WaitForCue(start);
    }
    ExtOperation chain[kExtOperationRecords];
    int n = 0;
    chain[n++] = Op(kExtOpSeek, 0, uint32_t(start), uint32_t(in - Postroll), 10);
    if (DisableAutoEdit == 0) {
        const int32_t argument = (r->Param1 == 0 && r->Param2 == 0) ? -1 : (r->flags & kBQWFlagEditSettings) ? -1 : 0;
        chain[n++] = Op(kExtOpDeckEdit, N, uint32_t(in), uint32_t(o), 10, 0, argument);
    } else {
        // Without the deck's own edit the thread switches it: the edit goes on and off with a lead
        // of EditFrames, and the deck is stopped after the out point. This is the longer chain,
        // with 7 steps in all.
        chain[n++] = Op(kExtOpInsertPlay, N, uint32_t(in), uint32_t(o), 10);
        chain[n++] = Op(kExtOpEditOn, N, uint32_t(in), uint32_t(o), 10, EditFrames);
    }
    chain[n++] = Op(kExtOpPlayStart, N, uint32_t(in), kNone, 300, 15, r->ValueCommand);
    if (DisableAutoEdit != 0) {
        // The edit ends at the record out point, as every other step of the chain.
        chain[n++] = Op(kExtOpEditOff, N, uint32_t(in), uint32_t(o), 10, EditFrames);
        chain[n++] = Op(kExtOpStopAfterB, N, uint32_t(in), uint32_t(o), 10);
    }
    // The preset is cleared 60 frames after the out point, so that the selection does not remain
    // for the next recording.
    chain[n++] = Op(kExtOpClearPreset, 0, 0, uint32_t(o + 60), 21, 0, r->ValueCommand);
    Queue(chain, n);
    return 0;
}

// ---- Values ---------------------------------------------------------------------------

int CExt422::EditPresetSense(uint8_t* d1, uint8_t* d2) {
    // The first data byte holds the video bit and the second the audio channels. On failure both
    // outputs keep what the caller put there.
    uint8_t reply[kSonyMaxPacket];
    if (Send({0x61, 0x30, 0x02}, reply) != 0) {
        return -1;
    }
    *d1 = reply[2];
    *d2 = reply[3];
    return 0;
}

// Answers numbered queries: some from members, some by asking the deck, and the unknown ones
// through the base. Extra results go into args.out and args.text, which may be absent, so each use
// tests for them.
int CExt422::ValueGet(int32_t command, BQWValueArgs& args) {
    int32_t* out0 = args.outCount > 0 ? args.out[0] : nullptr;
    uint8_t reply[kSonyMaxPacket];
    const auto text = [&args](const char* value) {
        if (args.text) {
            std::snprintf(args.text, args.textSize < kBQWValueTextSize ? args.textSize : kBQWValueTextSize, "%s", value);
        }
    };
    // Undoes the packing of ReadTimecode: the lowest byte is the frames again, in the order
    // FromBcd expects.
    const auto converted = [this](int32_t raw) {
        uint8_t bytes[4] = {uint8_t(raw), uint8_t(raw >> 8), uint8_t(raw >> 16), uint8_t(raw >> 24)};
        return FromBcd(bytes);
    };
    const auto sensePoint = [&](uint8_t cmd2) {
        if (Send({0x60, cmd2}, reply) != 0) {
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
    case 11: return sensePoint(0x10);
    case 13: return sensePoint(0x11);
    case 15: return EditOnFrames;
    case 16: return EditOffFrames;
    case 17: {
        const int seconds = int(Preroll / BQWTimecodeFps(uint32_t(TimecodeType)));
        if (Send({0x60, 0x31}, reply) == 0 && reply[1] == 0x31) {
            Preroll = FromBcd(reply + 2);
        }
        return seconds;
    }
    // Postroll is kept at 30 frames a second whatever the timecode type is, matching the way
    // ValueSet stores it.
    case 18: return Postroll / 30;
    case 19:
        // Brings the stored mode in line with the last status bytes, without asking the deck.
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
        // Values 103 and 106 return the audio byte; the others return the video bit, which is bit
        // 4 of the first byte.
        return command == 103 || command == 106 ? d2 : (d1 >> 4) & 1;
    }
    case 109: return EditMode;
    case 200: case 201:
        if (args.outCount > 0) {
            *args.out[args.outCount - 1] = 32;
        }
        return -1;
    case 605:
        if (CheckLink(true) != 0 || Send({0x62, 0x23, 0x00, 0x02}, reply) != 0) {
            return -1;
        }
        return int(uint32_t(reply[2]) | uint32_t(reply[3]) << 8 | uint32_t(reply[4]) << 16 | uint32_t(reply[5]) << 24);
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
        return Send({0x60, 0x3E}, reply) != 0 ? -1 : reply[3];
    case 1009: return -1;
    case 1014: {
        const uint64_t now = bkClockMs();
        uint32_t stamp = 0;
        {
            // The status thread writes the stamp under the channel lock.
            BkSectionLock hold(ChannelLock());
            stamp = SyncChannel() ? uint32_t(SyncChannel()->GetTimeStamp()) : 0;
        }
        // Counts on from the sync stamp in steps of 33 ms to the last one not after now: with a
        // stamp of 950 and now at 1000, 50 % 33 = 17 gives 983.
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
        // A nonzero entry on input marks what the caller wants filled in. At most three entries
        // are looked at.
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

// Clip queries, which need a record for the name and the results. Value 95 looks one clip up on
// the deck; 90 to 92 go through GetClipName.
int CExt422::ValueClip(int32_t command, BQWValueArgs& args) {
    BQWCommand* r = args.record;
    if (r == nullptr) {
        return -1;
    }
    if (command == 95) {
        if (!ClipCommandsOn.load()) {
            return -1;
        }
        // Set before the exchange, so that a clip the deck does not know leaves an out point of 0
        // behind.
        r->Value1 = 1;
        r->Value2 = 0;
        r->Value3 = 0;
        uint8_t reply[kSonyMaxPacket];
        // Without a name the deck is first asked for one, and the 8 characters of its answer are
        // used for the lookup.
        if (r->text[0] == '\0' || r->text[0] == ' ') {
            if (Send({0xA0, 0x16}, reply) == 0) {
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
    // On failure 90 and 91 hand back an emptied record, while 92 leaves the caller's name
    // untouched.
    if (command != 92) {
        r->text[0] = '\0';
        r->flags = 0;
        r->Value1 = 0;
    }
    return -1;
}

int CExt422::ValueSet(int32_t command, BQWValueArgs& args) {
    // The value is the last of the inputs, or 0 when there are none.
    const int32_t v = args.inCount > 0 ? args.in[args.inCount - 1] : 0;
    uint8_t reply[kSonyMaxPacket];
    const char* key = KeyPath();
    switch (command) {
    case 2: case 3: case 5: case 1009: return -1;
    case kBQWValueTimecodeSource: return SetTimecodeSource(v);
    case kBQWValueTimecodeType: return SetTimecodeType(v);
    case 11: case 13: {
        const bool isIn = command == 11;
        // For both points -2 resets the point and -1 marks it at the present position, each by a
        // packet without data. Any other value is a frame number sent as timecode.
        if (v == -2) {
            return Send({0x40, uint8_t(isIn ? 0x20 : 0x21)}, reply) != 0 ? -1 : 1;
        }
        if (v == -1) {
            if (Send({0x40, uint8_t(isIn ? 0x10 : 0x11)}, reply) != 0) {
                return -1;
            }
            return isIn ? FromBcd(reply + 2) : 1;
        }
        return SendTimecode(0x44, uint8_t(isIn ? 0x14 : 0x15), v, reply) != 0 ? -1 : 1;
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
        // The value is in seconds and Preroll in frames: 5 seconds at 30 frames make 150. It is
        // saved and also sent to the deck.
        Preroll = int32_t(v * BQWTimecodeFps(uint32_t(TimecodeType)));
        TiXmlConfig::AccessDword(kConfigProcessStore, key, "Preroll", &Preroll, 1);
        SendTimecode(0x44, 0x31, Preroll, reply);
        return 0;
    case 18:
        Postroll = v * 30;
        TiXmlConfig::AccessDword(kConfigProcessStore, key, "Postroll", &Postroll, 1);
        return 0;
    case 19: {
        if (v == m_autoMode.load()) {
            return 0;
        }
        if (Send({0x40, uint8_t(v ? 0x41 : 0x40)}, reply) == 0) {
            BkSectionLock hold(ChannelLock());
            // The stored status byte follows at once, because LoadClip and the query for value 19
            // look at this bit before the next poll would have brought it.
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
        // The deck's preset holds audio and video together. To set one of them the other is read
        // first and sent back unchanged through EeSwitch.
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
        // A nonzero mode takes effect with the next record or edit. Mode 0 also clears the
        // selection on the deck now, and this packet decides the result.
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
            return Send({0x41, 0x50, 0x00}, reply) == 0 ? 1 : 0;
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
            for (int i = 0; i < 4; ++i) {
                // The low byte goes first: 0x01020304 is sent as 04 03 02 01.
                m_settingsPacket[2 + i] = uint8_t(uint32_t(v) >> (8 * i));
            }
        }
        return SendPacket(m_settingsPacket, reply) == 0 ? 1 : -1;
    }
    case 1003:
        if (CheckLink(true) != 0) {
            return -1;
        }
        // 0 and 1 are passed on, and any other value becomes 0xFF.
        return Send({0x41, 0x3E, uint8_t(v == 0 ? 0 : v == 1 ? 1 : 0xFF)}, reply) == 0 ? 1 : -1;
    case 1017: case 1018: case 1019: case 1020:
        if (CheckLink(true) != 0) {
            return -1;
        }
        // The four values map onto consecutive command codes, 1017 to 0x32 up to 1020 to 0x35. The
        // result is that of Send, 0 for success, unlike the 1 of the cases above.
        return Send({0x41, uint8_t(0x32 + command - 1017), uint8_t(v)}, reply);
    case 1021:
        if (CheckLink(true) != 0) {
            return -1;
        }
        return Send({0x40, uint8_t(v != 0 ? 0x48 : 0x49)}, reply);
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
