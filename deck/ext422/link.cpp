// The link to the deck and its identification: the probe that brings the
// link up, the re-initialisation at link-up, the device type and the
// timecode type it gives, the timecode source and type settings.
#include "deck/ext422/ext422private.h"
#include "system/byteorder.h"

using namespace ext422;

// Brings the link to the deck up, identifies the deck and derives the timecode type and frame
// length from its answer. Callers that cannot wait pass quick and only learn the present state; a
// full call advances the probe by one step, so several calls may pass before the link is up. When
// a deck answers, the probe marks the link up and runs the re-initialisation, which detects the
// type and sets the presets. The channel lock is taken again by nested calls on the same thread,
// so it has to be re-entrant.
int CExt422::CheckLink(bool quick) {
    if (LineErrors.load() < MaxLineErrors && LinkUp.load()) {
        return kExtOk;
    }
    if (quick) {
        return kExtLinkDown;
    }
    BkSectionLock hold(ChannelLock());
    return ProbeStep();
}

int CExt422::ProbeStep() {
    LinkUp = 0;
    ClipCommandsOn = 1;
    m_boundsKnown = false;
    // State 0 sends the request without waiting for its reply, state 1 looks for the reply on the
    // next call, and state 6 pauses between attempts.
    if (m_probeState == 0) {
        bkThreadSleep(30);
        FlushPort(0, 0);
        uint8_t request[kSonyMaxPacket] = {kCmdDeviceTypeRequest.group, kCmdDeviceTypeRequest.cmd2};
        if (SendPacket(request, nullptr) == kExtOk) {
            m_probeState = 1;
        } else {
            m_probeState = 6;
            m_probeCountdown = 1;
        }
        return kExtFailed;
    }
    if (m_probeState == 1) {
        // The pause is set before reading, so any way out of this step leads to it. From a
        // countdown of 1 it lasts two calls: one lowers it to 0, the next returns to state 0, and
        // the third sends again.
        m_probeState = 6;
        m_probeCountdown = 1;
        uint8_t held[262] = {};
        uint32_t count = 0;
        ReadPort(held, 261, &count);
        // Looks for a reply at the head of the buffer and otherwise drops one byte and reads one
        // more, so stray bytes ahead of the reply do not hide it. At least 5 bytes must be held
        // for each look.
        while (count > 4) {
            // The device type, or a NAK: either way a deck answers.
            if (NinePinDeviceType(held) || NinePinAnswers(held, kReplySystemGroup, kReplyNakCmd2, 1)) {
                DropAndPurge();
                bkThreadSleep(30);
                FlushPort(0, 0);
                // Cleared here so that the count after the re-initialisation covers only errors
                // met during it.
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
                LineErrors = 0;
                return kExtOk;
            }
            std::memmove(held, held + 1, --count);
            uint32_t more = 0;
            if (ReadPort(held + count, 1, &more) != 0) {
                count += more;
            }
        }
        DropAndPurge();
        bkThreadSleep(30);
        return kExtFailed;
    }
    if (m_probeCountdown == 0) {
        m_probeCountdown = -1;
        m_probeState = 0;
    } else {
        --m_probeCountdown;
    }
    return kExtFailed;
}

int CExt422::Reinitialise() {
    BkSectionLock hold(ChannelLock());
    bkThreadSleep(30);
    DropAndPurge();
    ClipCommandsOn = 0;
    Send(kCmdTimerModeSelect, {kTimerModeTimecode});
    // Detection checks the link itself and returns at once if it is down, so LinkUp must be set
    // before this call.
    DetectVtrType();
    DecodeStatus();
    // Saved before the assemble preset below changes the deck's selection; the two-byte preset
    // further down restores it from this byte.
    const uint8_t s = m_status[5];
    bkThreadSleep(30);
    DropAndPurge();
    m_editPreset[0] = NinePinCmd1(kCmdEditPreset, 1);
    m_editPreset[2] = kPresetAssemble;
    uint8_t reply[kSonyMaxPacket];
    if (SendPacket(m_editPreset, reply) == kExtOk) {
        bkThreadSleep(60);
        DecodeStatus();
        VideoChannels = 1;
        // The two low status bits give the audio channels, 0x42 giving 2; if neither is set, 15 is
        // taken.
        AudioChannels = (m_status[5] & 3) != 0 ? (m_status[5] & 3) : 15;
    } else {
        VideoChannels = 1;
        AudioChannels = 15;
    }
    DropAndPurge();
    m_editPreset[0] = NinePinCmd1(kCmdEditPreset, 2);
    m_editPreset[2] = uint8_t(s & 0x73);
    m_editPreset[3] = uint8_t(s & 3);
    // A refused preset is tried once more after the port is purged, and a second refusal does not
    // stop the start-up.
    if (SendPacket(m_editPreset, reply) != kExtOk) {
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

// Converts the frame duration of the current timecode type to whole microseconds, 40 ms becoming
// 40000, so it must run after the type is set.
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

int CExt422::DetectVtrType() {
    if (CheckLink(true) != kExtOk) {
        return 0;
    }
    BkSectionLock hold(ChannelLock());
    uint8_t reply[kSonyMaxPacket];
    int result = Send(kCmdDeviceTypeRequest, reply);
    // One bad reply is forgiven: the port is purged and the request repeated before a default type
    // is assumed.
    if (result != 0 || !NinePinDeviceType(reply)) {
        bkThreadSleep(30);
        DropAndPurge();
        result = Send(kCmdDeviceTypeRequest, reply);
    }
    if (result != 0 || !NinePinDeviceType(reply)) {
        const char* text;
        // With no usable reply the forced type decides, where 0 and 6 both stand for automatic and
        // give the 30 frame type. DeviceType keeps its former value on this path.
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
        TrackTimecode(nullptr);
        DecodeStatus();
        return 0;
    }
    const uint16_t word = LoadBe16(reply + 2);
    DeviceType = word;
    int32_t stored = word;
    TiXmlConfig::AccessDword(kConfigProcessStore, KeyPath(), "LastID", &stored, 1);
    bool chosen = false;
    if (ForceTCType != 0 && ForceTCType != 6) {
        SetType(ForceTCType);
        // Only the types listed here end the search; with another forced value the device word
        // below may still replace it.
        switch (ForceTCType) {
        case kTcType24: case kTcType30: case kTcType2997Drop: case kTcType25: case kTcType50: case kTcType5994Drop:
        case kTcType60: case kTcType23976: case kTcType23976Pulldown: chosen = true; break;
        default: break;
        }
    }
    if (!chosen) {
        const auto pal = [this] {
            if (TimecodeType != kTcType25) {
                Status422("TCType found PAL");
            }
            SetType(kTcType25);
        };
        // The tests go in order, so the 0x0100 bit wins over 0x0200: 0x2140 gives 25 and 0x2240
        // gives 24. If none applies, a type that is already 30 or 29.97 drop stays, which keeps an
        // earlier drop-frame finding.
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
    StoreFrameDuration(false);
    return 0;
}

void CExt422::GetVtrName(char* text, size_t size) const {
    const uint16_t w = DeviceType.load();
    const char* standard = (w & 0x0100) ? "PAL" : "NTSC";
    const char* family = nullptr;
    // The top four bits choose the family. A string put in family is printed with the standard and
    // then the device word, so a new one needs %s before %04X; formats without the standard must
    // print and return here.
    switch (w & 0xF000) {
    case 0x0000:
        // The mask drops bits 8 to 11, so 0x0010 and 0x0110 are the same model under different
        // standards.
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

bool CExt422::TakesTwoBytePreset() const {
    const uint16_t w = DeviceType.load();
    // Without the two standard bits, one model number covers the variants: 0x1134 and 0x1234 both
    // compare as 0x1034.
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

int CExt422::SetTimecodeSource(int32_t source) {
    // A source outside 1 to 7 changes nothing, though the call still returns 0. Within the range
    // only 4 has both low bits clear and selects the timer.
    if (source >= 1 && source <= 7) {
        TimecodeSource = uint8_t(source);
        m_timecodeSourceWord = source;
        Send(kCmdTimerModeSelect, {(source & 3) == 0 ? kTimerModeTimer : kTimerModeTimecode});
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
    // An unset type is reported as 30 without being stored, whereas the automatic one is replaced
    // by 29.97 drop for later reads too.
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
    // A set sign bit forces the type: 0x80000004 forces type 4. A forced type passes even where
    // type changes are not allowed.
    if (code < 0) {
        ForceTCType = code & 0x7FFFFFFF;
        bkTrace("Force TC Type set to %d ", int(ForceTCType));
        forced = true;
        code = ForceTCType;
    }
    if (!forced && AllowTCTypeChange == 0) {
        return 0;
    }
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
    // Stored before detection, which may replace it from the device word or the forced type. With
    // the link down detection returns early and the code stands; the frame lengths are therefore
    // worked out last.
    TimecodeType = code;
    DetectVtrType();
    StoreFrameDuration(true);
    return 0;
}
