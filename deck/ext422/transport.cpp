// Transport and cues: the command dispatch, stop, play at any speed, cues
// by the deck or by the channel thread, and the EE switches.
#include "deck/ext422/ext422private.h"

using namespace ext422;

// Takes a caller's record, waits for its turn on the line, resolves its positions and hands it to
// the method for its operation. Transport methods check the link first, then either let the deck
// do the move itself or queue steps that carry it on after the call has returned, so a 0 may mean
// queued rather than finished. In the position arguments -1 stands for not given. What the deck
// refuses is remembered in shared flags such as AccurateSeek and VarAllowed, which steer later
// calls to another way. A new move cancels the running chain before it queues its own.
int CExt422::Queue(const ExtOperation* steps, int count) { return StartChain(steps, count); }

// Makes at most nine decodes with 33 ms sleeps, about 300 ms plus line time, and does not report
// whether the state was reached. A deck that becomes unavailable ends the wait early.
void CExt422::WaitForState(int32_t state, bool /*setAfter*/) {
    if (SlowNetworkComPort != 0) {
        return;
    }
    for (int i = 0; i < 9; ++i) {
        const int32_t now = DeckState();
        if (now == state || now == kBQWStateNotAvailable) {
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
    // Before any wait for the line.
    const uint64_t askedUs = bkTimeUs();
    switch (record->Operation) {
    case kBQWRefreshTime: case kBQWRefreshStatus: case kBQWRefreshDevice: {
        // The status poll's: after the commands that want the line, and
        // whole once on it.
        Turns().AwaitPollTurn();
        // Taken only after the turn has come: a poll that waited with the lock held would block
        // the very commands it is letting pass.
        BkSectionLock hold(ChannelLock());
        return Dispatch(record, askedUs);
    }
    default: {
        // The turn lasts until Dispatch returns. The channel lock is not held across it, because a
        // command may sleep for several polls in WaitForState.
        const ExtTurns::Command turn(Turns());
        return Dispatch(record, askedUs);
    }
    }
}

int CExt422::Dispatch(BQWCommand* record, uint64_t askedUs) {
    CExt::Command(record);
    if (record->size > kBQWCommandSize) {
        record->size = kBQWCommandSize;
    }
    if (record->Operation != kBQWStatusCopy) {
        // Read once, so that all relative points of a record shift by the same amount. At position
        // 1000 a relative Value2 of 25 becomes 1025.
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
                // Swapping the flag in the caller's record keeps a second dispatch of the same
                // record from adding the position again.
                record->flags = (record->flags & ~point.relative) | point.absolute;
            }
        }
    }
    const uint32_t flags = record->flags;
    const int32_t position = (flags & kBQWFlagValue1) ? record->Value1 : -1;
    // The in point falls back to Value1: a record with only Value1 = 500 gives position 500, in
    // 500 and out -1.
    const int32_t in = (flags & kBQWFlagValue2) ? record->Value2 : position;
    const int32_t out = (flags & kBQWFlagValue3) ? record->Value3 : -1;
    char name[9] = {};
    if (flags & kBQWFlagClipName) {
        ClipName(name, record->text);
    }
    uint8_t reply[kSonyMaxPacket];
    int result = 0;
    switch (record->Operation) {
    case kBQWStop: case kBQWStopAlso18: case kBQWStopAlso19:
        result = Stop(position);
        // The wait only follows a command that was taken, and the result returned is the
        // command's, not the wait's.
        if (result == 0) {
            WaitForState(kBQWStateStopped, true);
        }
        return result;
    case kBQWCue:
        result = (flags & kBQWFlagClipName) ? LoadClip(name, in, out) : Cue(position);
        if (result == 0) {
            WaitForState(kBQWStateStill, true);
        }
        return result;
    case kBQWPlay: return PlayCommand(record, in, out, askedUs);
    case kBQWRecord:
        result = Record(in, out);
        if (result == 0) {
            WaitForState(kBQWStateRecording, true);
        }
        return result;
    case kBQWRecordClip: return (flags & kBQWFlagClipName) ? PrepareRecordClip(name, in, out) : Stop(-1);
    case kBQWEject:
        if (Send(kCmdEject, reply) != kExtOk) {
            return 1;
        }
        // Gives the features another try that earlier failures had switched off, such as variable
        // speed in Play and the speed sense in DecodeStatus.
        VarAllowed = SpeedSenseAllowed = ClipNamesOn = ClipCommandsOn = 1;
        return 0;
    case kBQWEdit: return SetupEdit(record);
    case kBQWSetClipName:
        if (flags & kBQWFlagClipName) {
            return SetClipName(name);
        }
        record->Value1 = -1;
        return -1;
    case kBQWEndEdit: return EeSwitch(record);
    case kBQWStatusCopy: return CopyStatus(record);
    case kBQWGetValue: case kBQWSetValue: case kBQWTestValue: return ValueCmd(record);
    // The refreshes return 0 even when the read fails; a lost link shows in the stored status
    // instead.
    case kBQWRefreshTime: TrackTimecode(nullptr); return 0;
    case kBQWRefreshStatus: DecodeStatus(); return 0;
    case kBQWRefreshDevice:
        CheckLink(false);
        DetectVtrType();
        return 0;
    default: return 0;
    }
}

int CExt422::PlayCommand(BQWCommand* record, int32_t in, int32_t out, uint64_t askedUs) {
    int32_t speed = kExtNormalSpeed;
    if (record->flags & kBQWFlagSpeed) {
        speed = record->speed;
    } else {
        record->speed = kExtNormalSpeed;
    }
    {
        // The status as it stands: the decode the command waited for on
        // the line, else one now.
        BkSectionLock hold(ChannelLock());
        // The limit stops at 0 instead of wrapping below it. A stamp of 0 means no decode yet and
        // needs its own test, since it is not less than a limit of 0.
        const uint64_t fresh = askedUs > kPlayStatusFreshUs ? askedUs - kPlayStatusFreshUs : 0;
        if (m_decodeAskedUs.load() < fresh || m_decodeAskedUs.load() == 0) {
            // DecodeStatus takes the channel lock again on this thread, so the lock has to be
            // re-entrant.
            DecodeStatus();
        }
    }
    const bool named = (record->flags & kBQWFlagClipName) != 0;
    char name[9] = {};
    if (named) {
        ClipName(name, record->text);
    }
    int result = 0;
    bool loaded = false;
    if (m_autoMode.load()) {
        const BQWCommand status = Status();
        // In auto mode a moving deck is left to play on; the clip is set aside, and a later
        // DecodeStatus moves its name and points into the status.
        if (status.Operation == kBQWStateMoving && (record->flags & 1)) {
            return SetDeferred(named ? name : nullptr, record->Value2, record->Value3);
        }
        // The status already shows this clip name and in point, so play is sent without loading
        // the clip again.
        if ((record->flags & 0x2100) == 0x2100 && std::strncmp(name, status.text, 8) == 0 &&
            record->Value2 == status.Value2) {
            result = Play(kExtNormalSpeed, -1, -1);
            loaded = true;
        }
    }
    if (!loaded) {
        if (named) {
            LoadClip(name, in, out);
        }
        // Value1 overrides the in point for the play but not for the load: with Value1 100 and
        // Value2 200, the clip is loaded with in 200 and played from 100.
        if (record->flags & kBQWFlagValue1) {
            in = record->Value1;
        }
        result = Play(speed, in, out);
    }
    if (speed == kExtNormalSpeed) {
        WaitForState(kBQWStateMoving, false);
    }
    return result;
}

int CExt422::EeSwitch(BQWCommand* record) {
    const uint32_t f = record->flags;
    uint8_t reply[kSonyMaxPacket];
    // All four bits of 0x426 must be set. This comes first because such a record would otherwise
    // be taken by one of the cases below.
    if ((f & 0x426) == 0x426) {
        return Send(kCmdEditOff, reply) != kExtOk ? kExtFailed : kExtOk;
    }
    if (f & kBQWFlagKeepParams) {
        SetEditPreset(record->Param1, record->Param2, record->Param3);
        BkSectionLock hold(ChannelLock());
        // Writes the preset into the stored status at once, so callers see it without waiting for
        // the next decode.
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
        sent = Send(f != 0 ? kCmdFullEeOn : kCmdSelectEeOn, reply);
    } else if (f == 0) {
        sent = Send(kCmdInputCheck, {0x00}, reply);
    } else {
        sent = Send(kCmdFullEeOff, reply);
    }
    // For these switches the outcome is in Value2, 1 for sent and 0 for failed; the return value
    // is 1 either way.
    record->Value2 = sent == 0 ? 1 : 0;
    return 1;
}

int CExt422::Stop(int32_t /*how*/) {
    uint8_t reply[kSonyMaxPacket];
    if (CheckLink(true) != kExtOk) {
        // Even with the link down a bare stop goes out on the line, but the call still reports -1.
        // The pause and flush keep a late answer from being read as the next request's.
        uint8_t packet[kSonyMaxPacket] = {kCmdStop.group, kCmdStop.cmd2};
        SendPacket(packet, nullptr);
        bkThreadSleep(33);
        FlushPort(0, 0);
        return -1;
    }
    // Cancelled before the stop is sent, or a queued step could set the deck moving again after
    // it.
    CancelChain();
    return Send(kCmdStop, reply) != kExtOk ? kExtFailed : kExtOk;
}

// The code goes high byte first, so 0x0140 is sent as 01 40. The magnitude carries no sign; the
// direction lies in the command chosen by the caller.
int CExt422::SendSpeed(NinePinCommand command, int32_t magnitude) {
    const int32_t code = Ext422SpeedToCode(magnitude);
    uint8_t reply[kSonyMaxPacket];
    return Send(command, {uint8_t(code >> 8), uint8_t(code & 0xFF)}, reply);
}

int CExt422::Play(int32_t speed, int32_t from, int32_t to) {
    uint8_t reply[kSonyMaxPacket];
    if (CheckLink(true) != kExtOk) {
        uint8_t packet[kSonyMaxPacket] = {kCmdPlay.group, kCmdPlay.cmd2};
        SendPacket(packet, nullptr);
        bkThreadSleep(33);
        FlushPort(0, 0);
        return -1;
    }
    // With both points known the deck can run the clip itself. The sends run in order and stop at
    // the first failure, after which the play falls through to the queued steps below.
    if (ClipCommandsOn.load() && from != -1 && to != -1) {
        if (Send(kCmdAutoModeOn, reply) == kExtOk && SendTimecode(kCmdInDataPreset, from) == kExtOk &&
            SendTimecode(kCmdOutDataPreset, to) == kExtOk && Send(kCmdPlay, reply) == kExtOk) {
            return 0;
        }
    }
    if (from == -1 && to == -1) {
        int last;
        if (speed == kExtNormalSpeed) {
            last = Send(kCmdPlay, reply);
        } else {
            {
                // Kept in the status because the deck's motion bits carry no speed: a decode that
                // cannot sense it falls back on this one.
                BkSectionLock hold(ChannelLock());
                BQWCommand status = Status();
                status.speed = speed;
                status.flags |= kBQWFlagSpeed;
                StoreStatus(status);
            }
            const bool reverse = speed < 0;
            const int32_t magnitude = Abs(speed);
            // Winds above kTenX, uses variable speed up to and including kTwoX, and shuttles in
            // between. Low speeds shuttle too once VarAllowed is off.
            if (magnitude > kTenX) {
                last = Send(reverse ? kCmdRewind : kCmdFastForward, reply);
            } else if (VarAllowed.load() && magnitude <= kTwoX) {
                if (SendSpeed(reverse ? kCmdVarReverse : kCmdVarForward, magnitude) != 0) {
                    // This call fails without trying the shuttle; the next one at such a speed
                    // takes it.
                    VarAllowed = 0;
                    return 1;
                }
                return 0;
            } else {
                last = SendSpeed(reverse ? kCmdShuttleReverse : kCmdShuttleForward, magnitude);
            }
        }
        return last != 0 ? 1 : 0;
    }
    if (from == -1) {
        const ExtOperation run = Op(kExtOpPlayRunOut, speed, kNone, uint32_t(to), 10);
        Queue(&run, 1);
        return 0;
    }
    if (AccurateSeek.load() && DeckSeek.load()) {
        // This cue also tests whether the deck seeks by itself. A refusal clears AccurateSeek, and
        // the choices below read it again.
        if (SendTimecode(kCmdCueUpWithData, from, reply) != kExtOk || !Acknowledged(reply)) {
            if (uint32_t(from) != DeckPosition() + 1) {
                bkThreadSleep(2);
            }
            AccurateSeek = 0;
        }
    }
    CancelChain();
    const bool deckSeeks = AccurateSeek.load() && DeckSeek.load();
    if (to == -1) {
        if (deckSeeks) {
            Seek(from, 1);
        } else {
            // The deck cannot find the point alone, so the tape is set rolling for the queued seek
            // step. With both points -1 this inner call ends in the direct branch and goes no
            // deeper.
            Play(kExtNormalSpeed, -1, -1);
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
    // The first step brings the tape to the start, the second plays at the wanted speed. From 1000
    // to 1250, the seek carries 1000 and the run-out step 1250.
    ExtOperation chain[2] = {Op(kExtOpSeek, speed, uint32_t(from), uint32_t(from), count),
                             to == -1 ? Op(kExtOpPlay, speed, uint32_t(from), kNone, 4)
                                      : Op(kExtOpPlayRunOut, speed, kNone, uint32_t(to), 10)};
    Queue(chain, 2);
    return 0;
}

// A cue is left to the deck and queues no steps, so its result is the deck's own answer. A frame
// of -1 sends a jog at speed 0 instead.
int CExt422::Cue(int32_t frame) { return Seek(frame, 1); }

int CExt422::Seek(int32_t target, int cueNow) {
    uint8_t reply[kSonyMaxPacket];
    if (CheckLink(true) != kExtOk) {
        // The low nibble of the first byte is the number of data bytes, here the two zero bytes of
        // the jog speed; a packet built by hand has to set it itself.
        uint8_t packet[kSonyMaxPacket] = {uint8_t(kCmdJogForward.group | 2), kCmdJogForward.cmd2, 0, 0};
        SendPacket(packet, nullptr);
        bkThreadSleep(33);
        FlushPort(0, 0);
        return -1;
    }
    const uint32_t here = DeckPosition();
    if (target == -1) {
        return Send(kCmdJogForward, {0, 0}, reply) != kExtOk ? kExtFailed : kExtOk;
    }
    if (uint32_t(target) == here && Send(kCmdJogForward, {0, 0}, reply) == kExtOk) {
        return 0;
    }
    // The signed difference works in both directions: from 1000, a target of 997 is near and 996
    // is far.
    const bool far = Abs(int32_t(uint32_t(target) - here)) > 3;
    bool refused = false;
    if (cueNow != 0 || (AccurateSeek.load() && far)) {
        uint8_t bcd[4];
        Bcd(target, bcd);
        // Prints hours first, from bcd[3]. The tens of frames are masked to two bits since flags
        // such as drop frame (0x40) can share that byte: 0x64 prints as 24.
        bkTrace("VTRSeek=%c%c:%c%c:%c%c:%c%c(%ld-%ldt) ", '0' + (bcd[3] >> 4), '0' + (bcd[3] & 15),
                '0' + (bcd[2] >> 4), '0' + (bcd[2] & 15), '0' + (bcd[1] >> 4), '0' + (bcd[1] & 15),
                '0' + ((bcd[0] >> 4) & 3), '0' + (bcd[0] & 15), long(target), long(TimecodeType));
        if (SendTimecode(kCmdCueUpWithData, target, reply) != kExtOk || !Acknowledged(reply)) {
            // A refusal gets one more try after 66 ms before the deck is taken as unable to cue.
            bkThreadSleep(66);
            if (SendTimecode(kCmdCueUpWithData, target, reply) != kExtOk || !Acknowledged(reply)) {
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
        // Within three frames a deck cue is not worth sending and a creep step covers the rest. An
        // operation already under way is left to finish.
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
    // Only queued seeks on a deck without AccurateSeek get here. More than 10 frames away, the
    // tape is set rolling before the step is queued.
    if (Abs(int32_t(uint32_t(target) - DeckPosition())) > 10) {
        Play(kExtNormalSpeed, -1, -1);
    }
    bkTrace("VTRNoCanSeek=%ld ", long(target));
    const ExtOperation seek = Op(kExtOpSeek, 0, uint32_t(target), uint32_t(target), 4);
    Queue(&seek, 1);
    return 0;
}

// Measures the preroll on the deck's timer instead of the timecode. The read after the switch
// makes the position a timer count: at 500 with a Preroll of 150, the deck is cued to 350.
int CExt422::CueToPreroll(int32_t /*frames*/) {
    const uint8_t source = TimecodeSource;
    SetTimecodeSource(4);
    Send(kCmdTimerModeSelect, {kTimerModeTimer});
    TrackTimecode(nullptr);
    Seek(int32_t(DeckPosition()) - Preroll, 1);
    if (TimecodeSource != source) {
        SetTimecodeSource(source);
    }
    // Sources 1, 2 and 3 go back to timecode mode; source 4 has neither bit and stays on the
    // timer.
    if (source & 3) {
        Send(kCmdTimerModeSelect, {kTimerModeTimecode});
    }
    // Read again so that the stored position is back in the caller's source and not left as a
    // timer count.
    TrackTimecode(nullptr);
    return 0;
}
