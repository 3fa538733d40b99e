// Edits to tape: the edit preset, the deck's own auto edit, edit on and
// off, timed records, and the chains the channel thread runs for them.
#include "deck/ext422/ext422private.h"

using namespace ext422;

// Prepares and starts edits on tape, either by handing the in and out points to the deck or by
// queueing a chain of timed steps for the channel thread. SetupEdit is the entry for the chained
// edits: it cancels what is running, settles the frame length and passes the record on to the
// insert or the auto set-up. Both set-ups prepare the deck, move it toward the preroll point and
// only then queue their chain. The buffer m_editPreset is shared by the preset senders and keeps
// its bytes between calls, so it is changed under the channel lock.
int CExt422::SetEditPreset(int32_t video, int32_t audio, int32_t more) {
    if (CheckLink(true) != kExtOk) {
        return kExtLinkDown;
    }
    BkSectionLock hold(ChannelLock());
    uint8_t reply[kSonyMaxPacket];
    // Video goes to bit 4 and the two low audio bits stay in place: video 1 and audio 3 give 0x53.
    const uint8_t b1 = uint8_t(0x40 | ((video & 1) * 0x10) | (audio & 3));
    bool sent = false;
    // Builds the preset with 2 or 3 data bytes and sends it; the result tells whether the deck
    // took that length. A refused form stays in the buffer until the next one overwrites it.
    const auto form = [&](int length, uint8_t d2, uint8_t d3) {
        m_editPreset[0] = uint8_t(0x40 + length);
        m_editPreset[2] = b1;
        m_editPreset[3] = d2;
        m_editPreset[4] = d3;
        return SendPacket(m_editPreset, reply) == kExtOk;
    };
    if (video == -1 && audio == -1 && more == -1) {
        m_editPreset[0] = NinePinCmd1(kCmdEditPreset, 1);
        m_editPreset[2] = kPresetAssemble;
        SendPacket(m_editPreset, reply);
    } else if (video == 0 && audio == 0 && more == 0) {
        m_editPreset[0] = NinePinCmd1(kCmdEditPreset, 1);
        m_editPreset[2] = 0;
        SendPacket(m_editPreset, reply);
    } else if (TakesTwoBytePreset()) {
        // Forms are tried from the longest to the shortest, and the first one accepted ends the
        // search. The mask 0xFCFF drops the two bits of the device word that tell the standard, so
        // 0x20A0 and 0x21A0 match alike.
        const uint8_t lo = uint8_t(audio & 0xFF);
        sent = ((DeviceType.load() & 0xFCFF) == 0x20A0 && form(3, lo, uint8_t((audio >> 8) & 0x0F))) ||
               form(2, lo, 0) || form(2, uint8_t(audio & 0x0F), 0);
        if (!sent && SendPacket(m_editPreset, reply) != kExtOk) {
            Warning("Unable to set edit preset on sony v3, 2 or 1");
        }
    } else if (audio > 0xFF) {
        // An audio word of 0x1234 goes out as 0x34 and 0x12, and if that is refused as 0x34 and
        // 0x02.
        sent = form(3, uint8_t(audio & 0xFF), uint8_t(audio >> 8)) ||
               form(3, uint8_t(audio & 0xFF), uint8_t((audio >> 8) & 0x0F));
    } else if (audio > 3) {
        sent = form(2, uint8_t(audio & 0xFF), 0) || form(2, uint8_t(audio & 0x0F), 0);
    }
    DecodeStatus();
    const uint8_t s5 = m_status[5];
    // The long form is kept only if it was accepted and the status shows bit 6 with the wanted
    // video bit. Otherwise the buffer returns to the one-byte form, which later senders start
    // from.
    if (!((s5 & 0x40) && ((s5 >> 4) & 1) == (video & 1) && sent)) {
        m_editPreset[0] = NinePinCmd1(kCmdEditPreset, 1);
        m_editPreset[2] = b1;
    }
    return 0;
}

int CExt422::Edit(uint32_t in, uint32_t out, int preview) {
    if (CheckLink(true) != kExtOk) {
        return kExtLinkDown;
    }
    uint8_t reply[kSonyMaxPacket];
    const struct {
        uint32_t point;
        NinePinCommand command;
        uint8_t bit;
        const char *failed, *missing;
    } points[] = {
        {in, kCmdInDataPreset, 0x01, "Edit - Set in point failed", "Edit - no in point specified or set"},
        {out, kCmdOutDataPreset, 0x02, "Edit - Set out point failed", "Edit - no out point specified or set"}};
    // A given point is sent and must be acknowledged. For kNone the deck must already hold one,
    // which its status bit shows; if not, the deck is stopped and no edit starts.
    for (const auto& p : points) {
        if (p.point != kNone) {
            if (SendTimecode(p.command, int32_t(p.point), reply) != kExtOk || !Acknowledged(reply)) {
                Warning(p.failed);
                return -1;
            }
        } else if (!(StatusByte(3) & p.bit)) {
            Warning(p.missing);
            Stop(-1);
            return -1;
        }
    }
    if (Send(preview == 1 ? kCmdPreview : kCmdAutoEdit, reply) == kExtOk && Acknowledged(reply)) {
        return 0;
    }
    Warning(preview == 1 ? "Preview transmit failed" : "Edit transmit failed");
    return -1;
}

int CExt422::EditOn() {
    if (CheckLink(true) != kExtOk) {
        return kExtLinkDown;
    }
    uint8_t reply[kSonyMaxPacket];
    return Send(kCmdEditOn, reply) != kExtOk ? kExtFailed : kExtOk;
}

int CExt422::EditOff() {
    if (CheckLink(true) != kExtOk) {
        return kExtLinkDown;
    }
    uint8_t reply[kSonyMaxPacket];
    return Send(kCmdEditOff, reply) != kExtOk ? kExtFailed : kExtOk;
}

int CExt422::Record(int32_t in, int32_t out) {
    if (CheckLink(true) != kExtOk) {
        return kExtLinkDown;
    }
    CancelChain();
    uint8_t reply[kSonyMaxPacket];
    // A plain record is enough when clip commands are on, when neither point is given, or when the
    // out point equals the current position.
    if (ClipCommandsOn.load() || (in == -1 && out == -1) || out == Status().Value1) {
        return Send(kCmdRecord, reply) != kExtOk ? kExtFailed : kExtOk;
    }
    {
        BkSectionLock hold(ChannelLock());
        m_editPreset[0] = NinePinCmd1(kCmdEditPreset, 1);
        // Outside mode 2 the preset repeats the channels the deck has selected now: a status byte
        // of 0x33 gives 0x40 with 0x13, or 0x53.
        m_editPreset[2] = EditMode == 2 ? 0x20 : uint8_t(0x40 | (m_status[5] & 0x1F));
        if (SendPacket(m_editPreset, reply) != kExtOk) {
            Warning("Set edit preset failed");
            return -1;
        }
    }
    if (EditMode == 2 && SendTimecode(kCmdTimecodePreset, in, reply) != kExtOk) {
        Warning("Set Timecode preset failed");
    }
    // Edit runs only if the tests before it pass: auto edit allowed and both points given.
    if (DisableAutoEdit != 0 || in == -1 || out == -1 || Edit(uint32_t(in), uint32_t(out), 0) != kExtOk) {
        // Steps the channel thread could run for a timed record do not
        // exist: the record is refused rather than reported as started.
        return 1;
    }
    return 0;
}

int CExt422::SetupEdit(BQWCommand* record) {
    if (CheckLink(true) != kExtOk) {
        return kExtLinkDown;
    }
    // A running operation gets a second to wind down after its cancel; the cancel below then runs
    // in either case.
    if (OperationCurrent()) {
        CancelChain();
        bkThreadSleep(1000);
    }
    CancelChain();
    if (HelperEntry) {
        BQWCommand ask;
        BQWInitCommand(&ask);
        ask.Operation = kBQWGetValue;
        ask.ValueCommand = 900;
        ask.flags = kBQWFlagNode | kBQWFlagValue1;
        // The -1 marks the question as unanswered: if it is still there after the call,
        // EditFrameUs keeps its value.
        ask.Value1 = -1;
        HelperEntry(-1, &ask);
        if (ask.Value1 != -1) {
            int32_t num = 0, den = 0;
            if (BQWRateOfTimeBase(uint32_t(ask.Value1), &num, &den) == 0 && num > 0) {
                // A rate of 30000/1001 gives 33367 microseconds. Results outside 10 to 100 ms are
                // replaced by the deck's own frame length.
                uint32_t us = uint32_t(std::lround(1000000.0 * den / num));
                if (us < 10000 || us > 100000) {
                    us = DeckFrameUs;
                }
                // These time bases count two of their frames as one edit frame. The doubling comes
                // after the range check, so it applies to the fallback length too.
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
    // Running out of passes is not reported; the caller queues its chain either way.
    for (int i = 0; i < 30; ++i) {
        bkThreadSleep(33);
        DecodeStatus();
        bkThreadSleep(33);
        TrackTimecode(nullptr);
        if (int32_t(DeckPosition()) == start || DeckState() == kBQWStateMoving) {
            break;
        }
    }
    bkThreadSleep(33);
}

int CExt422::SetupAutoEdit(BQWCommand* r) {
    uint8_t reply[kSonyMaxPacket];
    {
        BkSectionLock hold(ChannelLock());
        m_editPreset[0] = NinePinCmd1(kCmdEditPreset, 1);
        m_editPreset[2] = 0;
        SendPacket(m_editPreset, reply);
        Send(kCmdAutoModeOff, reply);
    }
    const int32_t speed = r->Value1;
    // With an in point of 1000 and a preroll of 150 the deck is cued to 850.
    const int32_t start = r->Value2 - Preroll;
    bkThreadSleep(100);
    // If the seek is refused the deck is set playing instead, and the chain is still queued.
    if (Seek(start, 1) != kExtOk) {
        Play(kExtNormalSpeed, -1, -1);
    }
    if (AccurateSeek.load() && DeckSeek.load()) {
        WaitForCue(start);
    }
    // The steps run from the preroll through the recording to the postroll: with an out point of
    // 2000 and a postroll of 30, the last play ends at 2030.
    const ExtOperation chain[4] = {
        Op(kExtOpSeek, 0, uint32_t(start), uint32_t(start), 10),
        Op(kExtOpPlay, kExtNormalSpeed, uint32_t(start), kNone, 10),
        Op(kExtOpRecordStart, speed, uint32_t(r->Value2), uint32_t(r->Value3), 4, 4, r->ValueCommand),
        Op(kExtOpPlayRunOut, kExtNormalSpeed, kNone, uint32_t(Postroll + r->Value3), 4)};
    Queue(chain, 4);
    return 0;
}

int CExt422::SetupInsertEdit(BQWCommand* r) {
    uint8_t reply[kSonyMaxPacket];
    Send(kCmdAutoModeOn, reply);
    DecodeStatus();
    // This copy is taken before the preset changes, so the tests below compare the new choice with
    // what the deck had selected before.
    const BQWCommand status = Status();
    bool twoByte = false;
    {
        BkSectionLock hold(ChannelLock());
        int32_t chosenVideo = 0;
        if (EditMode == 2) {
            m_editPreset[2] = kPresetAssemble;
            bkThreadSleep(60);
            twoByte = SendPacket(m_editPreset, reply) != kExtOk || !Acknowledged(reply);
        } else {
            m_editPreset[2] = kPresetInsert | kPresetVideo | kPresetAudioMask;
            // With UseVTREditPreset, channels already selected on the deck take the place of those
            // in the record.
            if (UseVTREditPreset && ((status.Param1 & 1) || status.Param2 != 0)) {
                chosenVideo = status.Param1;
            } else {
                r->Param1 &= 1;
                SetEditPreset(r->Param1, r->Param2, r->Param3);
                chosenVideo = r->Param1;
            }
        }
        // Video that was selected before but is not wanted now takes the two-byte path too.
        if (!twoByte && status.Param1 != 0 && chosenVideo == 0) {
            twoByte = true;
        }
        if (twoByte) {
            m_editPreset[0] = NinePinCmd1(kCmdEditPreset, 2);
            m_editPreset[3] = uint8_t(m_editPreset[3] | (r->Param2 & 3));
            bkThreadSleep(33);
            // The one-byte form follows if the two-byte one failed, or if video was selected
            // before. Only a failure of that last form gives up the edit.
            if (SendPacket(m_editPreset, reply) != kExtOk || !Acknowledged(reply) || status.Param1 != 0) {
                bkThreadSleep(60);
                m_editPreset[0] = NinePinCmd1(kCmdEditPreset, 1);
                if (SendPacket(m_editPreset, reply) != kExtOk || !Acknowledged(reply)) {
                    return -1;
                }
            }
        }
    }
    const int32_t in = r->Value1;
    // The source length is moved to the record in point: in 1000 with source 200 to 300 ends at
    // 1100.
    const int32_t o = r->Value1 - r->Value2 + r->Value3;
    if (EditMode == 2 && SendTimecode(kCmdTimecodePreset, in, reply) != kExtOk) {
        Warning("Set Timecode preset failed");
    }
    // When the deck performs the edit itself, it must acknowledge both points before anything
    // moves.
    if (DisableAutoEdit == 0) {
        bkThreadSleep(30);
        if (SendTimecode(kCmdInDataPreset, in, reply) != kExtOk || !Acknowledged(reply)) {
            return -1;
        }
        bkThreadSleep(30);
        if (SendTimecode(kCmdOutDataPreset, o, reply) != kExtOk || !Acknowledged(reply)) {
            return -1;
        }
    }
    CancelChain();
    const bool deckSeeks = AccurateSeek.load() && DeckSeek.load();
    const int32_t start = in - Preroll;
    if (deckSeeks) {
        Seek(start, 1);
    } else {
        Play(kExtNormalSpeed, -1, -1);
    }
    if (deckSeeks) {
        bkThreadSleep(500);
        WaitForCue(start);
    }
    // The longest chain built here has 7 steps, so the array must hold at least that many.
    ExtOperation chain[kExtOperationRecords];
    int n = 0;
    chain[n++] = Op(kExtOpSeek, 0, uint32_t(start), uint32_t(in - Postroll), 10);
    if (DisableAutoEdit == 0) {
        // The argument is 0 only if the record selects some channel and does not carry the edit
        // settings flag.
        const int32_t argument = (r->Param1 == 0 && r->Param2 == 0) ? -1 : (r->flags & kBQWFlagEditSettings) ? -1 : 0;
        chain[n++] = Op(kExtOpDeckEdit, kExtNormalSpeed, uint32_t(in), uint32_t(o), 10, 0, argument);
    } else {
        chain[n++] = Op(kExtOpInsertPlay, kExtNormalSpeed, uint32_t(in), uint32_t(o), 10);
        chain[n++] = Op(kExtOpEditOn, kExtNormalSpeed, uint32_t(in), uint32_t(o), 10, EditFrames);
    }
    chain[n++] = Op(kExtOpPlayStart, kExtNormalSpeed, uint32_t(in), kNone, 300, 15, r->ValueCommand);
    if (DisableAutoEdit != 0) {
        // The edit ends at the record out point, as every other step of the chain.
        chain[n++] = Op(kExtOpEditOff, kExtNormalSpeed, uint32_t(in), uint32_t(o), 10, EditFrames);
        chain[n++] = Op(kExtOpStopAfterB, kExtNormalSpeed, uint32_t(in), uint32_t(o), 10);
    }
    // The preset is cleared with a margin after the out point: an end at 1100 gives a target of
    // 1160.
    chain[n++] = Op(kExtOpClearPreset, 0, 0, uint32_t(o + 60), 21, 0, r->ValueCommand);
    Queue(chain, n);
    return 0;
}
