// The deck channel for tape decks on the 9-pin RS-422 protocol: the link
// probe and identification, the transport, cues, edits to tape, the status
// decode and the timecode tracking that locks host timing to tape, and the
// channel's value answers.
//
// Every packet goes out through vExtSerial under the channel lock. The few
// packets whose form outlives one call (the edit preset, the two settings
// packets) are members, filled and sent under that lock. Operation records
// are handed to the channel thread only through StartChain and CancelChain.
#pragma once

#include "deck/ext.h"
#include "deck/extserial.h"
#include "deck/ninepin.h"

#include <cstdint>

// Registers the channel as the one the deck core's table makes.
void Ext422Register();

// 9-pin speed codes: N * 256 + fine, and back (1/65520 of normal play).
int32_t Ext422SpeedToCode(int32_t speed);
int32_t Ext422CodeToSpeed(uint8_t n, uint8_t fine);

class CExt422 : public CExt {
public:
    explicit CExt422(const char* keyPath);
    ~CExt422() override;

    int Open(int channelIndex) override;
    int Close() override;
    int Command(BQWCommand* record) override;

    int ReadTimecode(int32_t kind) override;
    int CopyStatus(BQWCommand* record) override;
    int GetClipName(char* text, int32_t selector) override;
    int LoadClip(const char* name, int32_t in, int32_t out) override;
    int Play(int32_t speed, int32_t from, int32_t to) override;
    int SetDeferred(const char* name, int32_t in, int32_t out) override;
    int Cue(int32_t frame) override;
    int Stop(int32_t how) override;
    int PrepareRecordClip(const char* name, int32_t in, int32_t out) override;
    int EditRange(int32_t in, int32_t out) override { return Record(in, out); }
    int Edit(uint32_t in, uint32_t out, int preview) override;
    int CueToPreroll(int32_t frames) override;
    int SetEditPreset(int32_t video, int32_t audio, int32_t more) override;
    int EditOn() override;
    int EditOff() override;
    // 0 after a good or unknown status, 1 when the request failed, -1 link down.
    int DecodeStatus() override;
    // 0, 1 when the request failed, -1 link down; the output gets the half
    // interval of the last frame-start estimate (16 before any).
    int32_t TrackTimecode(int32_t* timing) override;
    bool FrameStart(uint32_t frame, uint64_t* startUs) override;
    int LocalSince(uint64_t sinceUs) override;
    // A status read whose request went out this long before a play
    // command came stands for the one the command makes first: it is the
    // status poll's, which the command waited for on the line.
    static constexpr uint64_t kPlayStatusFreshUs = 15000;

    int CheckLink(bool quick);
    int DetectVtrType();
    int Reinitialise();
    void GetVtrName(char* text, size_t size) const;
    int Seek(int32_t target, int cueNow);
    int Record(int32_t in, int32_t out);
    int SetClipName(const char* name);
    int IsNearOutPoint();
    int CheckReady();
    bool TakesTwoBytePreset() const;

    // Settings.
    int32_t DisableProlink = 1;
    int32_t DisableLouth = 0;
    int32_t DisableOdetics = 0;
    int32_t DisableAutoEdit = 0;
    int32_t EditFrames = 8;
    int32_t EditMode = 1;
    int32_t UseVTREditPreset = 0;
    int32_t MaxLineErrors = 13;

    // State others read.
    std::atomic<uint16_t> DeviceType{0x2025};
    std::atomic<int32_t> LineErrors{14};
    std::atomic<int32_t> LinkUp{0};
    std::atomic<uint8_t> VarAllowed{1};
    std::atomic<uint8_t> SpeedSenseAllowed{1};
    std::atomic<uint8_t> ClipNamesOn{1};
    std::atomic<uint8_t> ClipCommandsOn{1};
    std::atomic<uint32_t> SettingsMs{0};
    // Status bytes of the last decode.
    uint8_t StatusByte(int index);
    // The edit preset packet as it stands (CMD1, CMD2, data).
    void EditPresetPacket(uint8_t* bytes);

    using CExt::ValueGet;
    using CExt::ValueSet;

protected:
    const BQWValueTable& ValueTable() const override;

private:
    // One transaction: CMD1, CMD2 and the data; reply may be null (a
    // packet sent without waiting).
    int Send(const uint8_t* bytes, uint8_t* reply);
    // A command with the data given (CMD1 counts it).
    int Send(NinePinCommand command, uint8_t* reply = nullptr);
    int Send(NinePinCommand command, std::initializer_list<uint8_t> data, uint8_t* reply = nullptr);
    int SendPacket(uint8_t* packet, uint8_t* reply);
    // A command carrying a timecode as its 4 BCD data bytes.
    int SendTimecode(NinePinCommand command, int32_t frames, uint8_t* reply = nullptr);
    void DropAndPurge();
    void Bcd(int32_t frames, uint8_t* out);
    int32_t FromBcd(const uint8_t* bytes);
    void SetType(int32_t type);
    int ProbeStep();
    void WaitForState(int32_t state, bool setAfter);
    int SetTimecodeSource(int32_t source);
    int SetTimecodeType(int32_t code);
    int GetTimecodeType(int32_t* supported);
    void StoreFrameDuration(bool editToo);
    void FrameStartEstimate(uint32_t n, uint32_t c0, uint64_t now, uint64_t sent, int32_t* timing);
    void StoreTimecode(uint8_t cmd2, uint32_t n, const uint8_t* reply, int dataCount, uint8_t requested);
    // Whether an answer can be the current time sense's: a sense return of
    // four or eight bytes other than a point's, or the no-timecode return.
    static bool CarriesTimeAnswer(const uint8_t* reply);
    int Queue(const ExtOperation* steps, int count);
    bool OperationCurrent() { return CurrentOperation(nullptr); }
    int SetupEdit(BQWCommand* record);
    int SetupAutoEdit(BQWCommand* record);
    int SetupInsertEdit(BQWCommand* record);
    void WaitForCue(int32_t start);
    int EeSwitch(BQWCommand* record);
    // Command's work, once the record has its turn on the line.
    int Dispatch(BQWCommand* record, uint64_t askedUs);
    int PlayCommand(BQWCommand* record, int32_t in, int32_t out, uint64_t askedUs);
    int SendSpeed(NinePinCommand command, int32_t magnitude);
    int EditPresetSense(uint8_t* d1, uint8_t* d2);
    // The values the channel answers itself (ext422/values.cpp).
    int TimecodeGet(int32_t command, BQWValueArgs& args);
    int UserBitsGet(int32_t command, BQWValueArgs& args);
    int SourceGet(int32_t command, BQWValueArgs& args);
    int SourceSet(int32_t command, BQWValueArgs& args);
    int TypeGet(int32_t command, BQWValueArgs& args);
    int TypeSet(int32_t command, BQWValueArgs& args);
    int DeviceGet(int32_t command, BQWValueArgs& args);
    int VersionGet(int32_t command, BQWValueArgs& args);
    int EditionGet(int32_t command, BQWValueArgs& args);
    int NameGet(int32_t command, BQWValueArgs& args);
    int ModelGet(int32_t command, BQWValueArgs& args);
    int PortNameGet(int32_t command, BQWValueArgs& args);
    int SettingsTimeGet(int32_t command, BQWValueArgs& args);
    int TimeBaseGet(int32_t command, BQWValueArgs& args);
    int PointGet(int32_t command, BQWValueArgs& args);
    int PointSet(int32_t command, BQWValueArgs& args);
    int EditDelayGet(int32_t command, BQWValueArgs& args);
    int EditDelaySet(int32_t command, BQWValueArgs& args);
    int PrerollGet(int32_t command, BQWValueArgs& args);
    int PrerollSet(int32_t command, BQWValueArgs& args);
    int PostrollGet(int32_t command, BQWValueArgs& args);
    int PostrollSet(int32_t command, BQWValueArgs& args);
    int AutoModeGet(int32_t command, BQWValueArgs& args);
    int AutoModeSet(int32_t command, BQWValueArgs& args);
    int PlayDelayGet(int32_t command, BQWValueArgs& args);
    int PlayDelaySet(int32_t command, BQWValueArgs& args);
    int AudioChannelsGet(int32_t command, BQWValueArgs& args);
    int EditPresetGet(int32_t command, BQWValueArgs& args);
    int EditPresetSet(int32_t command, BQWValueArgs& args);
    int EditModeGet(int32_t command, BQWValueArgs& args);
    int EditModeSet(int32_t command, BQWValueArgs& args);
    int ReferenceGet(int32_t command, BQWValueArgs& args);
    int Select50Set(int32_t command, BQWValueArgs& args);
    int TwoBytePresetGet(int32_t command, BQWValueArgs& args);
    int TwoBytePresetSet(int32_t command, BQWValueArgs& args);
    int SettingsPacketSet(int32_t command, BQWValueArgs& args);
    int LocalGet(int32_t command, BQWValueArgs& args);
    int Select3EGet(int32_t command, BQWValueArgs& args);
    int Select3ESet(int32_t command, BQWValueArgs& args);
    int FrameTimeGet(int32_t command, BQWValueArgs& args);
    int SelectSet(int32_t command, BQWValueArgs& args);
    int SwitchSet(int32_t command, BQWValueArgs& args);
    int AudioWordsGet(int32_t command, BQWValueArgs& args);
    int ReadyGet(int32_t command, BQWValueArgs& args);
    int ClipCommandsSet(int32_t command, BQWValueArgs& args);
    int ClipValueGet(int32_t command, BQWValueArgs& args);
    void Warning(const char* text);
    void Status422(const char* text);

    // The link probe's step, and the steps it rests after a failed one:
    // the answer a step reads is to the request this channel sent on its
    // own line. Under the channel lock.
    int m_probeState = 0;
    int m_probeCountdown = -1;
    uint32_t m_statusPolls = 0;
    // When the request of the last status decode that read the deck went
    // out (bkTimeUs); 0 before any.
    std::atomic<uint64_t> m_decodeAskedUs{0};
    std::atomic<uint64_t> m_lastTimecodeMs{UINT64_MAX};
    uint64_t m_lastUnchangedMs = UINT64_MAX;
    uint8_t m_status[49] = {};
    uint8_t m_previous[49] = {};
    char m_deferredName[9] = {};
    int32_t m_deferredIn = -1;
    int32_t m_deferredOut = -1;
    int32_t m_recordingSeen = 1;
    // Written by every status decode, read by callers' play commands.
    std::atomic<int32_t> m_autoMode{0};
    // Frame-start estimate: the start of the candidate frame and the
    // bounds the reads put on it, in microseconds of the core's clock.
    uint64_t m_candidateUs = 0;
    bool m_boundsKnown = false;
    int64_t m_lowUs = 0;
    int64_t m_highUs = 0;
    // The frame whose start the candidate is; none before the first estimate.
    bool m_estimated = false;
    uint32_t m_candidateFrame = 0;
    int32_t m_lastHalf = 16;
    // Packets whose form outlives one call.
    uint8_t m_editPreset[kSonyMaxPacket] = {NinePinCmd1(kCmdEditPreset, 1), kCmdEditPreset.cmd2, kPresetAssemble};
    uint8_t m_twoBytePreset[kSonyMaxPacket] = {NinePinCmd1(kCmdPreset99, 2), kCmdPreset99.cmd2};
    uint8_t m_settingsPacket[kSonyMaxPacket] = {NinePinCmd1(kClipSettings, 1), kClipSettings.cmd2};
    char m_trace[260] = {};
};
