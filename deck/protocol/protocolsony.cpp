/*
 * Speaks the 9-pin deck protocol directly over the node at the serial connection, one command
 * packet and one reply at a time. Write, Read and Query turn records into commands that pass
 * through Send or Ask to Transact, which frames the packet, waits for the reply and checks its
 * sum. Edits and cues first ask the deck whether its timecode is drop frame, because frame counts
 * are converted to tape times with that flag. m_settings supplies the timecode source and card
 * rate, and m_edit the edit points, tracks and preroll.
 */
#include "deck/protocol/protocolsony.h"

#include "deck/ext422.h"
#include "deck/protocol/serialdrain.h"
#include "streams/records/databuffer.h"
#include "streams/records/datacontrol.h"
#include "streams/records/dataprotocolstatus.h"
#include "system/bcd.h"
#include "system/qovtime.h"
#include "system/timecode.h"

namespace {

// Status bits of byte 0 that keep the deck from acting.
constexpr uint8_t kNotReadyBits =
    kStatusCassetteOut.mask | kStatusTapeTrouble.mask | kStatusHardError.mask | kStatusLocal.mask;

// A status text: its bit, set or (for "Remote") clear, the transport state
// and the device status it reports, and its text when not the bit's name.
struct StatusRow {
    NinePinStatusBit bit;
    bool whenClear;
    // With 0 here the row adds its text alone, and Query leaves the transport state and device
    // status as they were.
    int64_t transport;
    int64_t status;
    const char* text = nullptr;
};

// The status bits in the order the status texts list them.
const StatusRow kStatusRows[] = {
    {kStatusCassetteOut, false, kTransportNotReady, kDeviceStatusTapeOut},
    {kStatusTapeTrouble, false, kTransportNotReady, kDeviceStatusOk},
    {kStatusHardError, false, kTransportNotReady, kDeviceStatusOk},
    {kStatusLocal, false, kTransportUnknown, kDeviceStatusLocal},
    {kStatusLocal, true, kTransportUnknown, kDeviceStatusOk, "Remote"},
    {kStatusStandby, false, kTransportUnknown, kDeviceStatusOk},
    {kStatusTensionRelease, false, kTransportUnknown, kDeviceStatusOk},
    {kStatusStop, false, kTransportStopped, kDeviceStatusOk},
    {kStatusEject, false, kTransportStopped, kDeviceStatusTapeOut},
    {kStatusRewind, false, kTransportUnknown, kDeviceStatusOk},
    {kStatusFastForward, false, kTransportUnknown, kDeviceStatusOk},
    {kStatusRecord, false, kTransportRecording, kDeviceStatusOk},
    {kStatusPlay, false, kTransportPlaying, kDeviceStatusOk},
    {kStatusServoLock, false, kTransportUnknown, kDeviceStatusOk},
    {kStatusTso, false, kTransportUnknown, kDeviceStatusOk},
    {kStatusShuttle, false, kTransportUnknown, kDeviceStatusOk},
    {kStatusJog, false, kTransportUnknown, kDeviceStatusOk},
    {kStatusVar, false, kTransportUnknown, kDeviceStatusOk},
    {kStatusReverse, false, kTransportUnknown, kDeviceStatusOk},
    {kStatusStill, false, kTransportUnknown, kDeviceStatusOk},
    {kStatusCueUpComplete, false, kTransportUnknown, kDeviceStatusOk},
    {kStatusAutoMode, false, kTransportUnknown, kDeviceStatusOk},
    {kStatusOutSet, false, kTransportUnknown, kDeviceStatusOk},
    {kStatusInSet, false, kTransportUnknown, kDeviceStatusOk},
    {kStatusSelectEe, false, kTransportUnknown, kDeviceStatusOk},
    {kStatusFullEe, false, kTransportUnknown, kDeviceStatusOk},
    {kStatusEdit, false, kTransportUnknown, kDeviceStatusOk},
    {kStatusPreroll, false, kTransportUnknown, kDeviceStatusOk},
    {kStatusInsert, false, kTransportUnknown, kDeviceStatusOk},
    {kStatusAssemble, false, kTransportUnknown, kDeviceStatusOk},
    {kStatusVideo, false, kTransportUnknown, kDeviceStatusOk},
    {kStatusTimecode, false, kTransportUnknown, kDeviceStatusOk},
    {kStatusAudio2, false, kTransportUnknown, kDeviceStatusOk},
    {kStatusAudio1, false, kTransportUnknown, kDeviceStatusOk},
    {kStatusEndOfTape, false, kTransportUnknown, kDeviceStatusOk},
    {kStatusColourFrameLock, false, kTransportUnknown, kDeviceStatusOk},
    {kStatusRecInhibit, false, kTransportUnknown, kDeviceStatusOk},
};
static_assert(sizeof kStatusRows / sizeof kStatusRows[0] == 37, "status rows");
constexpr int kStatusTextEntries = 8;


// Whole seconds and the remainder are scaled apart, because counter * 1000000 could overflow 64
// bits. At 10000000 ticks a second, 25000000 gives 2 * 1000000 + 5000000 * 1000000 / 10000000 =
// 2500000.
int64_t MicrosecondsOf(int64_t counter) {
    const int64_t frequency = QOVTime::GetCounterFrequency();
    if (frequency <= 0) return 0;
    return counter / frequency * 1000000 + counter % frequency * 1000000 / frequency;
}

// Codes outside the five listed get the text of the unknown status.
const char* StatusText(int code) {
    switch (code) {
    case kDeviceStatusOk:
    case kDeviceStatusLocal:
    case kDeviceStatusTapeOut:
    case kDeviceStatusTapeError:
    case kDeviceStatusHardError: return StreamsDeviceStatusText(code);
    default: return StreamsDeviceStatusText(kDeviceStatusUnknown);
    }
}

}  // namespace

StreamsProtocolSony::StreamsProtocolSony() { SetName("StreamsProtocolSony"); }

StreamsProtocolSony::~StreamsProtocolSony() { StreamsLib::Close(); }

// ---- Packets ------------------------------------------------------------------

int StreamsProtocolSony::ReadFully(StreamsLib* port, uint8_t* bytes, int count) {
    // A read answers with what came within the serial node's patience; the
    // rest of a reply may still be on the wire.
    int have = 0;
    while (have < count) {
        StreamsDataBuffer buffer(bytes + have, count - have);
        if (const int failed = port->Read(&buffer)) return failed;
        // A read that brings nothing ends the wait; without this test a silent deck would keep the
        // loop running.
        if (buffer.GetTransferred() <= 0) return kNoReply;
        have += int(buffer.GetTransferred());
    }
    return STREAMS_OK;
}

// Sends one packet and reads its reply. The first byte holds the group in its high four bits and
// the data count in the low four, then come cmd2, the data and the sum of the bytes before it,
// modulo 256. Group 6, cmd2 0x0C and one data byte 0x01 go out as 61 0C 01 6E. The result pointers
// may be null.
int StreamsProtocolSony::Transact(uint8_t group, uint8_t cmd2, const uint8_t* data, int n, int* replyGroup,
                                  int* replyCmd2, uint8_t* replyData, int* replyCount) {
    // Tested before the packet is built, since its buffer has room for kMaxData data bytes plus
    // the two header bytes and the sum.
    if (n < 0 || n > kMaxData) return kTooManyBytes;
    uint8_t packet[kMaxData + 3];
    packet[0] = uint8_t(group << 4 | n);
    packet[1] = cmd2;
    uint8_t sum = uint8_t(packet[0] + packet[1]);
    for (int i = 0; i < n; ++i) {
        packet[2 + i] = data[i];
        sum = uint8_t(sum + data[i]);
    }
    packet[2 + n] = sum;
    StreamsLib* port = GetConnection(Connection::Serial);
    if (port == nullptr) return kNoSerialNode;
    // A reply that came after an earlier exchange stopped waiting for it
    // would otherwise be read as this one's.
    DrainSerialPort(port);
    StreamsDataBuffer out(packet, n + 3);
    if (const int failed = port->Write(&out)) return failed;

    uint8_t reply[kMaxData + 3];
    // The reply's length is known only from its first byte, so the header is read alone. A first
    // byte of 0x74 announces 4 data bytes, and 5 more bytes are then read with the sum.
    if (const int failed = ReadFully(port, reply, 2)) return failed;
    const int m = reply[0] & 0x0F;
    if (const int failed = ReadFully(port, reply + 2, m + 1)) return failed;
    // The results are stored before the sum is checked, so they mean something only when the
    // answer is STREAMS_OK.
    if (replyGroup) *replyGroup = reply[0] >> 4;
    if (replyCmd2) *replyCmd2 = reply[1] & 0x0F;
    if (replyData) {
        // No length is passed in: the caller's array must hold as many bytes as the count in the
        // reply can announce, which is why callers here use kMaxData.
        for (int i = 0; i < m; ++i) replyData[i] = reply[2 + i];
    }
    if (replyCount) *replyCount = m;
    uint8_t check = 0;
    for (int i = 0; i < m + 2; ++i) check = uint8_t(check + reply[i]);
    // STREAMS_OK says that a whole reply with a matching sum came, not what the deck replied; a
    // caller that cares compares the reply group.
    return check == reply[m + 2] ? int(STREAMS_OK) : int(kBadChecksum);
}

int StreamsProtocolSony::Send(NinePinCommand command, std::initializer_list<uint8_t> data) {
    // The reply is still read and its sum checked, though none of its content is kept.
    return Ask(command, data.begin(), int(data.size()), nullptr, nullptr, nullptr);
}

int StreamsProtocolSony::Ask(NinePinCommand command, const uint8_t* data, int n, int* replyGroup, uint8_t* replyData,
                             int* replyCount) {
    // NinePinCommand holds the group already in the high four bits, while Transact takes it as a
    // plain number and shifts it up again. Reply groups come back shifted down, hence the >> 4 on
    // kReplySenseGroup in the comparisons.
    return Transact(uint8_t(command.group >> 4), command.cmd2, data, n, replyGroup, nullptr, replyData, replyCount);
}

// The bytes come frames first, in BCD, with flag bits above the digits that the masks remove. 52
// 34 12 01 is 01:12:34 frame 12 with drop set, as 0x52 is 0x40 plus 0x12. Null outputs are
// skipped.
void StreamsProtocolSony::DecodeTimecode(const uint8_t* bcd, int* drop, int* hours, int* minutes, int* seconds,
                                         int* frames) {
    if (frames) *frames = IntFromBcd(bcd[0] & 0x3F);
    if (seconds) *seconds = IntFromBcd(bcd[1] & 0x7F);
    if (minutes) *minutes = IntFromBcd(bcd[2] & 0x7F);
    if (hours) *hours = IntFromBcd(bcd[3] & 0x3F);
    if (drop) *drop = (bcd[0] & 0x40) ? 1 : 0;
}

// Same byte order as DecodeTimecode, frames first: 10:20:30 frame 5 becomes 05 30 20 10.
void StreamsProtocolSony::EncodeTimecode(int, int hours, int minutes, int seconds, int frames, uint8_t* bcd) {
    bcd[0] = BcdFromInt(frames);
    bcd[1] = BcdFromInt(seconds);
    bcd[2] = BcdFromInt(minutes);
    bcd[3] = BcdFromInt(hours);
}

int StreamsProtocolSony::SendTime(NinePinCommand command, int64_t frames, const QOVTimeBase& timeBase, bool drop) {
    int h = 0, m = 0, s = 0, f = 0;
    // The drop flag does its work in this conversion from a frame count; the four bytes sent carry
    // just the digits. At 30 frames a second without drop, 1800 becomes 00:01:00:00 and goes out
    // as 00 00 01 00.
    QOVTimeCode(uint32_t(frames)).QueryHmsf(&h, &m, &s, &f, timeBase, drop);
    uint8_t bcd[4];
    EncodeTimecode(drop, h, m, s, f, bcd);
    return Ask(command, bcd, 4, nullptr, nullptr, nullptr);
}

// ---- Status -------------------------------------------------------------------

int StreamsProtocolSony::SenseStatus(int* code) {
    *code = kDeviceStatusUnknown;
    int group = 0, count = 0;
    uint8_t data[kMaxData];
    const uint8_t request = kStatusFifteenBytes;
    if (const int failed = Ask(kSenseStatus, &request, 1, &group, data, &count)) return failed;
    // A reply of another group or without data leaves the code unknown yet answers STREAMS_OK, so
    // a caller that needs the state must look at the code as well.
    if (group != kReplySenseGroup >> 4 || count == 0) return STREAMS_OK;
    const uint8_t b = data[0];
    *code = NinePinHas(data, kStatusLocal)         ? kDeviceStatusLocal
            : NinePinHas(data, kStatusCassetteOut) ? kDeviceStatusTapeOut
            : NinePinHas(data, kStatusTapeTrouble) ? kDeviceStatusTapeError
            : NinePinHas(data, kStatusHardError)   ? kDeviceStatusHardError
                                                   : kDeviceStatusOk;
    // The code is already set when the answer is a refusal. Local comes first in the choice above:
    // a deck in local with its cassette out reports local, and the answer is kProtocolDeckRefused.
    return (b & kNotReadyBits) ? kProtocolDeckRefused : STREAMS_OK;
}

// Edit kinds 4 and 5 need just the answer, so the status code is dropped and the kind has no
// effect.
int StreamsProtocolSony::SenseStatusResult(int64_t) {
    int code = 0;
    return SenseStatus(&code);
}

int StreamsProtocolSony::ReadDropFrameFlag(int* drop) {
    int group = 0, count = 0;
    uint8_t data[kMaxData];
    const uint8_t either = kTimeEither;
    const int answer = Ask(kSenseCurrentTime, &either, 1, &group, data, &count);
    // On a failure or an unfitting reply *drop keeps its value, so callers set it to 0 first and
    // then count without drop frame.
    if (answer == STREAMS_OK && group == kReplySenseGroup >> 4 && count > 3) DecodeTimecode(data, drop, nullptr, nullptr, nullptr, nullptr);
    return answer;
}

bool StreamsProtocolSony::DeckRate(QOVTimeBase* rate, int* answer) {
    int count = 0;
    uint8_t data[kMaxData];
    *answer = Ask(kCmdDeviceTypeRequest, nullptr, 0, nullptr, data, &count);
    // A reply of another length yields no rate although *answer may be STREAMS_OK; the return
    // value, not *answer, tells whether rate was set.
    if (*answer != STREAMS_OK || count != 2) return false;
    const QOVTimeBase card = m_settings.GetTypeTimeBase(StreamsDataProtocolSetting::CardTimeBase);
    const bool card24 = card.IsCloseTo(24000, 1001) || card.IsCloseTo(24000, 1000);
    // The low four bits of the first byte choose the rate: 1 is 25 and 2 is 24. For other values
    // the card decides, so 0x20 gives 24 with a card at 24 or 23.976 and 30000/1001 otherwise.
    const int nibble = data[0] & 0x0F;
    if (nibble == 1) {
        rate->SetFrameRate(25000, 1000);
    } else if (nibble == 2 || card24) {
        rate->SetFrameRate(24000, 1000);
    } else {
        rate->SetFrameRate(30000, 1001);
    }
    return true;
}

// ---- Edit ---------------------------------------------------------------------

int StreamsProtocolSony::Edit(int64_t kind) {
    int code = 0;
    if (const int failed = SenseStatus(&code)) return failed;
    // Kind 1 ends here: it asks whether the deck is ready and sends no presets.
    if (kind == 1) return STREAMS_OK;
    const QOVTimeBase timeBase(int(m_edit.GetType64(StreamsDataEdit::RateCode)));
    int drop = 0;
    // Unlike the cue in Write, an edit is given up when the flag can't be read, since the edit
    // points depend on it.
    if (const int failed = ReadDropFrameFlag(&drop)) return failed;
    uint8_t preroll[4];
    // Count goes into the seconds place: a preroll of 5 is sent as 00 05 00 00.
    EncodeTimecode(drop, 0, 0, int(m_edit.GetType64(StreamsDataEdit::Count)), 0, preroll);
    if (const int failed = Ask(kCmdPrerollTimePreset, preroll, 4, nullptr, nullptr, nullptr)) return failed;
    const int64_t in = m_edit.GetType64(StreamsDataEdit::Frame15);
    const int64_t out = m_edit.GetType64(StreamsDataEdit::Frame16);
    const struct {
        NinePinCommand command;
        int64_t frames;
    } points[] = {{kCmdInDataPreset, in}, {kCmdAudioInDataPreset, in}, {kCmdOutDataPreset, out},
                  {kCmdAudioOutDataPreset, out}};
    for (const auto& point : points) {
        if (const int failed = SendTime(point.command, point.frames, timeBase, drop != 0)) return failed;
    }
    // Bit 0 of the tracks is video and goes into the first preset byte; the bits above it move
    // down by one into the second. Tracks 7 sets kPresetVideo and makes the second byte 3.
    const int64_t tracks = m_edit.GetType64(StreamsDataEdit::Frame18);
    uint8_t preset[2];
    preset[0] = uint8_t(kPresetTimecode | (kind == 2 ? kPresetInsert : kind == 3 ? kPresetAssemble : 0) |
                        ((tracks & 1) ? kPresetVideo : 0));
    preset[1] = uint8_t((tracks >> 1) & 0xFF);
    if (const int failed = Ask(kCmdEditPreset, preset, 2, nullptr, nullptr, nullptr)) return failed;
    if (kind != 2 && kind != 3) return STREAMS_OK;
    // The start command carries no data, so the preroll, points and tracks must have reached the
    // deck by now. A non-zero Flag4 rehearses the edit instead of performing it.
    return m_edit.GetType64(StreamsDataEdit::Flag4) != 0 ? Send(kCmdPreview) : Send(kCmdAutoEdit);
}

// ---- Write --------------------------------------------------------------------

int StreamsProtocolSony::Write(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataControl")) return STREAMS_NOT_SUPPORTED;
    auto& control = *static_cast<StreamsDataControl*>(record);
    const QOVTimeBase timeBase = control.GetTypeTimeBase(StreamsDataControl::TimeBase);
    switch (control.GetType64(StreamsDataControl::Command)) {
    case kCommandGoTo: {
        int drop = 0;
        // The answer is not used: if the flag can't be read, the cue still goes out, converted
        // without drop frame.
        ReadDropFrameFlag(&drop);
        return SendTime(kCmdCueUpWithData, control.GetType64(StreamsDataControl::Argument), timeBase, drop != 0);
    }
    case kCommandPlay: return Send(kCmdPlay);
    case kCommandStop: return Send(kCmdStop);
    case kCommandRecord: return Send(kCmdRecord);
    case kCommandEditMode: {
        const int64_t kind = m_edit.GetType64(StreamsDataEdit::EditMode);
        if (kind >= 1 && kind <= 3) return Edit(kind);
        if (kind == 4 || kind == 5) return SenseStatusResult(kind);
        // Kinds outside 1 to 5 are accepted without sending anything to the deck.
        return STREAMS_OK;
    }
    case kCommandEject: return Send(kCmdEject);
    case kCommandRewind: return Send(kCmdRewind);
    case kCommandFastForward: return Send(kCmdFastForward);
    // A step is a position read, a jog command with speed byte 0 and a cue to the position plus
    // the step: from frame 1000, a step of -1 jogs in reverse and cues to 999. A failure in either
    // of the first two ends it there.
    case kCommandStep: {
        // The nested position read and cue count in the caller's frames.
        const int64_t step = control.GetType64(StreamsDataControl::Argument);
        StreamsDataControl where(StreamsDataControl::Command, kCommandQueryPosition);
        where.SetTypeTimeBase(StreamsDataControl::TimeBase, timeBase);
        int answer = Read(&where);
        if (answer != STREAMS_OK) return answer;
        answer = Send(step >= 1 ? kCmdJogForward : kCmdJogReverse, {0x00});
        if (answer != STREAMS_OK) return answer;
        StreamsDataControl cue(StreamsDataControl::Command, kCommandGoTo, StreamsDataControl::Argument,
                               where.GetType64(StreamsDataControl::Argument) + step);
        cue.SetTypeTimeBase(StreamsDataControl::TimeBase, timeBase);
        // Passes through kCommandGoTo above, which reads the drop-frame flag again before
        // converting the target.
        return Write(&cue);
    }
    case kCommandShuttle: {
        const int64_t percent = control.GetType64(StreamsDataControl::Speed);
        // The speed is a percentage of normal, so 100 gives kExtNormalSpeed. The sign is taken off
        // here because the direction lies in the choice of command.
        const int64_t magnitude = (percent < 0 ? -percent : percent) * kExtNormalSpeed / 100;
        // Values beyond 32 bits are limited before the narrowing cast. The high byte of the speed
        // code is the one data byte sent.
        const uint8_t n = uint8_t(Ext422SpeedToCode(int32_t(magnitude > INT32_MAX ? INT32_MAX : magnitude)) >> 8);
        // A speed of 0 is sent as a reverse shuttle, since the forward command needs a value above
        // 0.
        return Send(percent > 0 ? kCmdShuttleForward : kCmdShuttleReverse, {n});
    }
    default: return STREAMS_NOT_SUPPORTED;
    }
}

// ---- Read and Query ------------------------------------------------------------

int StreamsProtocolSony::Read(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataControl")) return STREAMS_NOT_SUPPORTED;
    // Taken before the exchange, so that Time gives the moment the request began and does not
    // include the wait for the deck.
    const int64_t entered = QOVTime::GetCounter();
    auto& control = *static_cast<StreamsDataControl*>(record);
    int answer = STREAMS_NOT_SUPPORTED;
    switch (control.GetType64(StreamsDataControl::Command)) {
    case kCommandQueryPosition: {
        // Cleared first, so that a failed read does not leave the caller's old value looking like
        // a position.
        control.SetType64(StreamsDataControl::Argument, 0);
        const int32_t source = m_settings.GetTypeInt(StreamsDataProtocolSetting::TimecodeSource);
        // Source 0 asks for LTC and 1 for VITC; other values let the deck give either.
        const uint8_t d = source == 0 ? kTimeLtc : source == 1 ? kTimeVitc : kTimeEither;
        int group = 0, count = 0;
        uint8_t data[kMaxData];
        answer = Ask(kSenseCurrentTime, &d, 1, &group, data, &count);
        if (answer == STREAMS_OK && count > 3 && group == kReplySenseGroup >> 4) {
            int drop = 0, h = 0, m = 0, s = 0, f = 0;
            DecodeTimecode(data, &drop, &h, &m, &s, &f);
            QOVTimeCode timecode;
            // The digits are counted in the caller's time base but with the deck's drop flag:
            // 00:00:10:00 at 30 frames a second without drop gives 300.
            timecode.SetHmsf(h, m, s, f, control.GetTypeTimeBase(StreamsDataControl::TimeBase), drop != 0);
            control.SetType64(StreamsDataControl::Argument, timecode.GetCount());
        }
        break;
    }
    case kCommandQueryStatus: {
        int code = kDeviceStatusUnknown;
        // The answer is not used: a deck that refuses has still set the code, and a failed
        // exchange leaves it unknown. The status query therefore answers STREAMS_OK in both cases.
        SenseStatus(&code);
        control.SetType64(StreamsDataControl::DeviceStatus, code);
        control.SetTypePath(StreamsDataControl::StatusText, StreamsPath(StatusText(code)));
        answer = STREAMS_OK;
        break;
    }
    default: break;
    }
    // Set for failed and unserved commands too.
    control.SetType64(StreamsDataControl::Time, MicrosecondsOf(entered));
    return answer;
}

int StreamsProtocolSony::Query(StreamsData* record) {
    if (IsRecord(record, "StreamsDataProtocolStatus")) {
        QOVTimeBase rate;
        int answer = STREAMS_OK;
        // A missing rate does not end the query: the time base is left alone, and the answer is
        // replaced by that of the status request below.
        if (DeckRate(&rate, &answer)) record->SetTypeTimeBase(StreamsDataProtocolStatus::TimeBase, rate);
        // This is the fixed number of text slots, not the number of texts filled in.
        record->SetType64(StreamsDataProtocolStatus::StatusTextCount, kStatusTextEntries);
        int group = 0, count = 0;
        uint8_t data[kMaxData];
        const uint8_t request = kStatusFifteenBytes;
        answer = Ask(kSenseStatus, &request, 1, &group, data, &count);
        if (answer != STREAMS_OK) return answer;
        int entry = 0;
        for (const StatusRow& row : kStatusRows) {
            // Rows whose byte the reply did not bring are skipped, so that unset parts of data are
            // not read. Of the two kStatusLocal rows exactly one passes: the plain one when the
            // bit is set, "Remote" when it is clear.
            if (row.bit.byte >= count || NinePinHas(data, row.bit) == row.whenClear) continue;
            if (entry < kStatusTextEntries) {
                record->SetTypePathN(StreamsDataProtocolStatus::StatusTexts, StreamsPath(row.text ? row.text : row.bit.name),
                                     entry);
            }
            ++entry;
            // Runs for rows past the eighth text as well, so a full list does not hide the
            // transport state. When several such rows apply, the last in table order decides both
            // values.
            if (row.transport != 0) {
                record->SetType64(StreamsDataProtocolStatus::QueryResult, row.transport);
                record->SetType64(StreamsDataProtocolStatus::DeviceStatus, row.status);
            }
        }
        return STREAMS_OK;
    }
    if (IsRecord(record, "StreamsDataProtocolSetting")) {
        int answer = STREAMS_NOT_SUPPORTED;
        // The deck is asked for its rate only with UseClipRate on. With it off the answer stays
        // STREAMS_NOT_SUPPORTED, though the stored settings are still queried below.
        if (m_settings.GetTypeBool(StreamsDataProtocolSetting::UseClipRate)) {
            QOVTimeBase rate;
            if (DeckRate(&rate, &answer)) {
                m_settings.SetTypeTimeBase(StreamsDataProtocolSetting::DeckTimeBase, rate);
                int drop = 0;
                ReadDropFrameFlag(&drop);
                // Stored together with the rate, so the two describe the same deck; a flag that
                // could not be read is stored as 0.
                m_settings.SetType64(StreamsDataProtocolSetting::DropFrame, drop);
            }
        }
        m_settings.Query(record);
        return answer;
    }
    return StreamsProtocol::Query(record);
}
