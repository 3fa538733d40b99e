// The status decode: the deck's status bytes to the channel's state,
// speed and edit preset, and the status copy callers read.
#include "deck/ext422/ext422private.h"
#include "system/byteorder.h"

using namespace ext422;

// Asks the deck for nine status bytes and turns their bits into the state, speed and edit preset
// of the stored status, which callers then read as a copy. A decode edits a local copy under the
// channel lock, and each way out stores it back whole. The raw bytes are kept between calls, so an
// answer equal to the last one normally skips the bit tests. A completed decode also records when
// it was asked, and other methods judge its freshness by that time.
int CExt422::DecodeStatus() {
    BkSectionLock hold(ChannelLock());
    BQWCommand status = Status();
    if (CheckLink(true) != kExtOk) {
        status.Operation = kBQWStateNotAvailable;
        StoreStatus(status);
        return kExtLinkDown;
    }
    uint8_t reply[kSonyMaxPacket];
    // The counter passes 50 on every 51st decode that gets through the link check; only then is
    // the device type asked again, to notice that another deck is on the line.
    if (m_statusPolls > 50) {
        m_statusPolls = 0;
        if (Send(kCmdDeviceTypeRequest, reply) == kExtOk && NinePinDeviceType(reply) &&
            LoadBe16(reply + 2) != DeviceType.load()) {
            Reinitialise();
            // The copy taken at the top predates the reinitialisation; storing it later would
            // overwrite whatever that put in the status.
            status = Status();
        }
    }
    ++m_statusPolls;
    // Taken before the request goes out, so the bytes are never older than this time.
    const uint64_t askedUs = bkTimeUs();
    if (Send(kSenseStatus, {kStatusNineBytes}, reply) != kExtOk ||
        !NinePinAnswers(reply, kReplySenseGroup, kSenseStatus.cmd2)) {
        status.Operation = kBQWStateNotAvailable;
        StoreStatus(status);
        ++LineErrors;
        return kExtFailed;
    }
    const uint8_t* b = reply + 2;
    const auto speed = [&status](int32_t v) {
        status.speed = v;
        status.flags |= kBQWFlagSpeed;
    };
    // WaitForState zeroes these nine bytes to make the next answer count as changed. Two stored
    // states, not available and record overrun, force a full decode even when the bytes match.
    const bool same = std::memcmp(b, m_status, 9) == 0;
    if (!same || status.Operation == kBQWStateNotAvailable || status.Operation == kBQWStateRecordOverrun) {
        std::memcpy(m_status, b, 9);
        int32_t state = -1;
        bool motion = false;
        // Several bits can be set at once and the first match wins, so the order is the priority:
        // an answer with both the record and play bits is judged by the record branch.
        if (NinePinHas(b, kStatusHardError)) {
            state = kBQWStateNotAvailable, speed(0);
        } else if (NinePinHas(b, kStatusCassetteOut)) {
            state = kBQWStateNoTape, speed(0);
        } else if (NinePinHas(b, kStatusStop)) {
            state = kBQWStateStopped, speed(0);
        } else if (NinePinHas(b, kStatusStill)) {
            state = kBQWStateStill, speed(0);
        } else if (NinePinHas(b, kStatusRecord)) {
            // An auto edit writing nothing yet (or past its in point with no out):
            // the deck plays on its way to the edit.
            const bool playing = NinePinHas(b, kStatusAutoEdit) && !NinePinHas(b, kStatusWriting) &&
                                 (!NinePinHas(b, kStatusInSet) || NinePinHas(b, kStatusOutSet));
            state = playing ? kBQWStateMoving : kBQWStateRecording, speed(kExtNormalSpeed);
        } else if (NinePinHas(b, kStatusFastForward)) {
            state = kBQWStateMoving, speed(kFastWind);
        } else if (NinePinHas(b, kStatusRewind)) {
            state = kBQWStateMoving, speed(-kFastWind);
        } else if (NinePinHas(b, kStatusPlay)) {
            state = kBQWStateMoving, speed(kExtNormalSpeed);
        } else if (NinePinHas(b, kStatusVar) || NinePinHas(b, kStatusJog) || NinePinHas(b, kStatusShuttle)) {
            // These bits say that the tape moves but not how fast; the motion block below finds
            // the speed.
            state = kBQWStateMoving;
            motion = true;
        } else if (NinePinHas(b, kStatusEject)) {
            state = kBQWStateNoTape;
        }
        // No tested bit was set: the earlier state stays, and m_decodeAskedUs is not advanced, so
        // this answer does not count as a fresh decode.
        if (state < 0) {
            bkTrace("\nExt Unknown Status: %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X -  %02X %02X %02X %02X "
                    "%02X %02X %02X %02X %02X %02X",
                    b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], m_status[9], m_previous[0], m_previous[1],
                    m_previous[2], m_previous[3], m_previous[4], m_previous[5], m_previous[6], m_previous[7],
                    m_previous[8], m_previous[9]);
            StoreStatus(status);
            return 0;
        }
        status.Operation = state;
        const auto current = [&status] {
            if (status.flags & kBQWFlagSpeed) {
                return status.speed;
            }
            return (status.Operation == kBQWStateMoving || status.Operation == kBQWStateRecording) ? kExtNormalSpeed
                                                                                                   : 0;
        };
        if (motion) {
            if (SpeedSenseAllowed.load()) {
                uint8_t sense[kSonyMaxPacket];
                if (Send(kSenseSpeed, sense) == kExtOk && NinePinAnswers(sense, kReplySenseGroup, kSenseSpeed.cmd2)) {
                    // The low nibble of the first byte counts the data bytes: with 2 the second
                    // speed byte is used, with 1 it is taken as 0.
                    speed(Ext422CodeToSpeed(sense[2], (sense[0] & 0x0F) >= 2 ? sense[3] : 0));
                    if (current() == 0) {
                        status.Operation = kBQWStateStill;
                    }
                } else {
                    // One failed or foreign answer stops the speed sense for later decodes too,
                    // until an eject command allows it again.
                    SpeedSenseAllowed = 0;
                }
            } else if (m_lastUnchangedMs != UINT64_MAX && SyncChannel() &&
                       int64_t(m_lastUnchangedMs + 1000) < int64_t(int32_t(SyncChannel()->GetTimeStamp()))) {
                status.Operation = kBQWStateStill;
                speed(0);
            }
            // A preroll counts as moving even if the speed sense gave 0 and set still above; the
            // small speed keeps the two fields in agreement.
            if (NinePinHas(b, kStatusPreroll)) {
                status.Operation = kBQWStateMoving;
                if (current() == 0) {
                    speed(655);
                }
            }
            const int32_t v = current();
            // The reverse bit decides the direction, whatever sign the speed had: +v with the bit
            // set becomes -v, and 0 is left alone.
            if ((NinePinHas(b, kStatusReverse) && v > 0) || (!NinePinHas(b, kStatusReverse) && v < 0)) {
                speed(-v);
            }
        }
        // Once cleared, this flag lets the block further down publish a clip set aside by
        // SetDeferred.
        status.flags &= ~kDeferredFlag;
        // With b[5] = 0x33, bit 0 of Param1 becomes 1 and the low four bits of Param2 become 3. A
        // low nibble of 0 clears Param2 entirely, and 0x20 alone in the low six bits leaves the
        // preset as it was.
        if (!(b[0] & 0x01) && !((b[5] & 0x20) && !(b[5] & 0x1F))) {
            status.Param1 = (status.Param1 & ~1) | ((b[5] >> 4) & 1);
            status.Param2 = (b[5] & 0x0F) != 0 ? ((status.Param2 & ~0x0F) | (b[5] & 0x0F)) : 0;
            status.flags |= kBQWFlagKeepParams;
        }
        m_autoMode = NinePinHas(b, kStatusAutoMode) ? 1 : 0;
    }
    // Runs for unchanged bytes too. Emptying the name marks the clip as published, so this happens
    // once per deferred clip.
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
        } else if (Send(kSenseOutData, reply) == kExtOk &&
                   NinePinAnswers(reply, kReplySenseGroup, kSenseOutData.cmd2, 4)) {
            // The out point answer has overwritten reply, so b no longer points at status bytes
            // from here on; m_status still holds them.
            status.Value3 = FromBcd(reply + 2);
            status.flags |= kBQWFlagValue3;
        } else {
            status.flags &= ~uint32_t(kBQWFlagValue3);
        }
    }
    if (status.Operation == kBQWStateRecording) {
        m_recordingSeen = 1;
    } else if (m_recordingSeen) {
        SettingsMs = uint32_t(bkClockMs());
    }
    StoreStatus(status);
    LineErrors = 0;
    m_decodeAskedUs = askedUs;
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

// Gives bit 0 of the first status byte, or -1 when no decode is recent enough. With sinceUs 5000,
// a decode asked at 4999 gives -1 and one asked at 5000 gives the bit.
int CExt422::LocalSince(uint64_t sinceUs) {
    if (CheckLink(true) != kExtOk) {
        return -1;
    }
    BkSectionLock hold(ChannelLock());
    const uint64_t asked = m_decodeAskedUs.load();
    return asked != 0 && asked >= sinceUs ? (m_status[0] & 1) : -1;
}

int CExt422::CopyStatus(BQWCommand* record) {
    if (record == nullptr) {
        return -1;
    }
    if (CheckLink(true) != kExtOk) {
        record->Operation = kBQWStateNotAvailable;
        return kExtLinkDown;
    }
    // Must be tested before the record is overwritten, since the stored flags replace the
    // caller's.
    if (record->flags & kBQWFlagReadTimeFirst) {
        TrackTimecode(nullptr);
    }
    BkSectionLock hold(ChannelLock());
    BQWCommand status = Status();
    if (status.Operation != kBQWStateMoving && (status.flags & kDeferredFlag)) {
        status.flags &= ~kDeferredFlag;
        StoreStatus(status);
    }
    *record = status;
    record->flags |= kBQWFlagNode | kBQWFlagStatus;
    // The low 32 bits of the time of the last timecode read, from which a caller can tell how old
    // the position is.
    record->ValueCommand = int32_t(uint32_t(m_lastTimecodeMs.load()));
    return 0;
}
