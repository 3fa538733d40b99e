// The external channel base: one serial control link to one tape deck. It
// owns the link (a COM port or the serial callbacks of the host that made
// the channel), the lock every serial transaction runs under, the channel's
// stored settings, the channel thread "BQWMain" with its chain of
// operation records, and the channel's sync channel. The deck protocol
// itself lives in the concrete channel, which fills the abstract slots.
//
// Locks:
// - the channel lock (a re-entrant critical section) covers every serial
//   transaction, OpenPort and ClosePort, and the sync channel's status
//   record: whoever reads or writes that record holds it. The channel
//   thread holds it across the position reads and the wait that time EDIT
//   ON and EDIT OFF, so a channel's own locks nest inside it. The lock is
//   not fair: the turns (extturns.h) keep the status poll's refreshes from
//   taking it while a command waits for it;
// - the operation lock covers the seven operation records, the current
//   operation and the chain's generation. It is never held across a call
//   into the deck, and the channel lock is never taken while holding it.
#pragma once

#include "deck/bkos.h"
#include "deck/bqwBaseClass/bqwsettings.h"
#include "deck/bqwcommand.h"
#include "deck/extturns.h"
#include "deck/syncchannel.h"

#include <atomic>
#include <cstdint>
#include <mutex>

struct ComPort;

// Host serial callbacks: open answers non-zero when the host's port is
// there; read and write answer non-zero on success with the count moved.
using ExtHostOpen = int (*)(void* context);
using ExtHostClose = void (*)(void* context);
using ExtHostFlush = int (*)(void* context, uint32_t flags, uint32_t moreFlags);
using ExtHostRead = int (*)(void* context, void* buffer, uint32_t count, uint32_t* done);
using ExtHostWrite = int (*)(void* context, const void* buffer, uint32_t count, uint32_t* done);

// The helper library's entry: (argument word, request) -> milliseconds.
using ExtHelperEntry = int32_t (*)(int32_t argument, BQWCommand* request);

// Codes of the operation records the channel thread runs.
enum ExtOperationCode : int32_t {
    kExtOpDone = 0,
    kExtOpSeek = 3,
    kExtOpApproach = 4,  // 4 to 9: the thread's own approach, slower at each stage
    kExtOpApproachHalf = 5,
    kExtOpApproachNormal = 6,
    kExtOpApproachNear = 7,
    kExtOpApproachFine = 8,
    kExtOpCreep = 9,
    kExtOpArrival = 10,
    kExtOpPlay = 11,
    kExtOpRunToA = 12,
    kExtOpPlayRunOut = 13,
    kExtOpRunToB = 14,
    kExtOpPlaceholder = 15,
    kExtOpPlaceholder2 = 17,
    kExtOpDeckEdit = 28,
    kExtOpInsertPlay = 29,
    kExtOpEditOn = 30,
    kExtOpEditOff = 31,
    kExtOpStopAfterB = 32,
    kExtOpRecordStart = 33,
    kExtOpRecordUntilB = 34,
    kExtOpPlayStart = 35,
    kExtOpClearPreset = 42,
};

// One step of a chain.
struct ExtOperation {
    int32_t code = kExtOpDone;
    int32_t argument = 0;  // the helper's argument word (-1: none); the edit flag of code 28
    int32_t lead = 0;      // frames
    int32_t speed = -1;    // 1/65520 of normal play
    uint32_t targetA = 0xFFFFFFFFu;
    uint32_t targetB = 0xFFFFFFFFu;
    int32_t count = 0;
    ExtOperation* next = nullptr;
};

// What the channel's operations answer; the numbers are the callers' contract.
enum ExtResult : int {
    kExtOk = 0,
    kExtFailed = 1,     // the deck refused or did not answer
    kExtLinkDown = -1,  // no deck on the line
};
// A value operation's answer for a value the channel does not offer.
constexpr int kExtNotSupported = -1;

// The times ReadTimecode reads: the four bytes of each as the deck sends them.
enum ExtTimecodeKind : int32_t {
    kExtTimer1 = 0,
    kExtLtc = 2,
    kExtVitc = 3,
    kExtLtcUserBits = 4,
    kExtVitcUserBits = 5,
};
// The sources value 7 offers (a mask of the timecode sources).
constexpr int32_t kExtTimecodeSourcesOffered = 7;
// The set of an edit point: reset it, or enter the deck's position.
constexpr int32_t kExtPointReset = -2;
constexpr int32_t kExtPointEntry = -1;

constexpr int kExtOperationRecords = 7;
constexpr int32_t kExtNormalSpeed = 65520;
constexpr int32_t kExtNoPort = -1;
// Priorities of the channel thread: normal, and the raised one of a record start.
constexpr int kExtPriorityNormal = 0;
constexpr int kExtPriorityHighest = 2;

// Bits of the Debug setting that trace the line.
enum : int32_t { kExtDebugReplies = 0x1000000, kExtDebugSends = 0x2000000 };

// A channel class calls Close in its own destructor: the thread calls the
// class's operations until it has stopped.
class CExt : public CBQWSettings {
public:
    explicit CExt(const char* keyPath);
    ~CExt() override;
    CExt(const CExt&) = delete;
    CExt& operator=(const CExt&) = delete;

    // Reads the settings and starts the thread; answers 0.
    virtual int Open(int channelIndex);
    // Stops the thread and waits for it; does not close the port.
    virtual int Close();
    virtual int Command(BQWCommand* record);
    virtual int SetHostCallbacks(void* context, ExtHostOpen open, ExtHostClose close, ExtHostFlush flush,
                                 ExtHostRead read, ExtHostWrite write);
    virtual int SetPortSettings(int32_t port, int32_t baud, int32_t dataBits, int32_t parity, int32_t stopBits);
    virtual int ReadTimecode(int32_t /*kind*/) { return 0; }
    virtual int CopyStatus(BQWCommand* /*record*/) { return 0; }
    virtual int GetClipName(char* /*text*/, int32_t /*selector*/) { return -1; }
    virtual int LoadClip(const char* /*name*/, int32_t /*in*/, int32_t /*out*/) { return 0; }
    virtual int Play(int32_t speed, int32_t in, int32_t out) = 0;
    virtual int SetDeferred(const char* /*name*/, int32_t /*in*/, int32_t /*out*/) { return 0; }
    // -1 holds the deck still on its frame.
    virtual int Cue(int32_t frame) = 0;
    // Stops the deck, ends the current record and cuts its chain (the
    // channel class calls CancelChain).
    virtual int Stop(int32_t how) = 0;
    virtual int PrepareRecordClip(const char* /*name*/, int32_t /*length*/, int32_t /*word*/) { return 0; }
    virtual int EditRange(int32_t in, int32_t out) = 0;
    virtual int Edit(uint32_t in, uint32_t out, int flag) = 0;
    virtual int CueToPreroll(int32_t frames) {
        TrackTimecode(nullptr);
        return Cue(int32_t(DeckPosition()) - frames);
    }
    virtual int SetEditPreset(int32_t /*a*/, int32_t /*b*/, int32_t /*c*/) { return -1; }
    virtual int EditOn() { return 0; }
    virtual int EditOff() { return 0; }
    // Refreshes the deck's state in the status record.
    virtual int DecodeStatus() = 0;
    // Refreshes the position and the frame time; the output gets the half
    // interval of the frame-start estimate in ms. Answers 0, or non-zero
    // when the deck gave no time.
    virtual int32_t TrackTimecode(int32_t* timing) = 0;
    // The start of a frame on tape (microseconds on the core's clock) as
    // the frame-start estimate places it, a deck at normal speed keeping
    // one frame an edge; false while the channel has none.
    virtual bool FrameStart(uint32_t /*frame*/, uint64_t* /*startUs*/) { return false; }
    // Whether the deck is in local (1) or remote (0) by the last status
    // decode whose request went out at or after sinceUs (bkTimeUs); -1
    // when there is none that recent.
    virtual int LocalSince(uint64_t /*sinceUs*/) { return -1; }

    // The link. OpenPort answers 0 opened, 1 failed; the four port calls
    // answer 0 while the port is closed.
    int OpenPort();
    int ClosePort();
    int FlushPort(uint32_t flags, uint32_t moreFlags);
    int WritePort(const void* buffer, uint32_t count, uint32_t* done);
    int ReadPort(void* buffer, uint32_t count, uint32_t* done);
    BkCriticalSection* ChannelLock() { return &m_lock; }
    // Who goes next on the line: commands before the status poll.
    ExtTurns& Turns() { return m_turns; }
    bool PortOpen() const { return m_portOpen.load(); }
    bool ThreadRunning() const { return m_thread != kBkInvalidHandle && m_thread != 0; }

    // The chain. Fills records from the given steps (their next pointers
    // are ignored: the steps are linked in order) and makes the first the
    // current operation, replacing any chain; answers 0, -1 for no steps or
    // more than the seven records.
    int StartChain(const ExtOperation* steps, int count);
    // Ends the current chain: the thread finds nothing to do on its next pass.
    void CancelChain();
    // The current record's copy, and whether there is one.
    bool CurrentOperation(ExtOperation* copy);
    uint64_t ChainGeneration();

    // The sync channel's status record, read or replaced as a whole under
    // the channel lock (an empty record before Open).
    BQWCommand Status();
    void StoreStatus(const BQWCommand& status);
    // The deck's position and state from the status record.
    uint32_t DeckPosition();
    int32_t DeckState();
    // The status record's speed when its speed flag is set; otherwise
    // normal play while playing or recording, 0 else.
    int32_t CurrentSpeed();

    CDSyncChannel* SyncChannel() { return m_sync; }
    const char* KeyPath() const { return m_keyPath; }

    // Value 1016 and the gets this base does not support.
    int32_t GetPorts(int32_t* mask);
    int32_t SetComPort(int32_t port);

    // Settings and members others read (names as stored).
    int32_t ComPort = kExtNoPort;
    int32_t ChannelIndex = 0;
    int32_t BaudRate = 38400;
    int32_t DataSize = 8;
    int32_t Parity = 1;
    int32_t StopBits = 1;
    int32_t SlowNetworkComPort = 0;
    int32_t MaxGetModeMs = 200;
    int32_t MaxGetTimeMs = 100;
    std::atomic<uint64_t> LastCommandMs{0};
    int32_t PortCurrent = 1;
    int32_t PortRecord = 129;
    int32_t PortPlay = 1;
    int32_t Preroll = 150;
    int32_t Postroll = 60;
    int32_t ForceTCType = 0;
    int32_t AllowTCTypeChange = 0;
    int32_t TimecodeType = 4;
    uint8_t ManualTimecodeType = 0;
    uint8_t TimecodeSource = 1;
    int32_t EditPhaseInMs = 0;
    int32_t EditPhaseInFrames = 0;
    int32_t EditPhaseOutMs = 0;
    int32_t EditPhaseOutFrames = 0;
    int32_t Phase = 0;
    std::atomic<uint8_t> AccurateSeek{1};
    std::atomic<uint8_t> DeckSeek{1};
    uint8_t UserDataRead = 0;
    int32_t NormalSpeed = kExtNormalSpeed;
    uint32_t DeckFrameUs = 33366;
    uint32_t EditFrameUs = 33366;
    int32_t EditOnFrames = 4;   // "EditOn"
    int32_t EditOffFrames = 4;  // "EditOff"
    int32_t PlayDelay = 4;
    int32_t VideoChannels = 1;
    int32_t AudioChannels = 3;
    int32_t InfoChannels = 0;
    // The deck channel's Debug setting: the line traces of the transaction.
    std::atomic<int32_t> Debug{0};
    // Millisecond clock when the last transaction began sending, and when
    // its request was all on the line: a thread held up between the two
    // puts its request on the line late, so a time that must not come
    // before the deck saw the request is reckoned from the second.
    std::atomic<uint64_t> LastTransactionMs{UINT64_MAX};
    std::atomic<uint64_t> LastSentMs{UINT64_MAX};
    ExtHelperEntry HelperEntry = nullptr;

protected:
    // The thread's body: one step per pass until Close.
    virtual void ChannelThread();
    // Value 1016 is the port; the rest is the value interface's.
    const BQWValueTable& ValueTable() const override;

private:
    friend struct ExtThreadRunner;
    static unsigned ThreadProc(void* argument);
    int ComPortGet(int32_t command, BQWValueArgs& args);
    int ComPortSet(int32_t command, BQWValueArgs& args);
    int ReadSettings();

    std::atomic<bool> m_portOpen{false};
    void* m_hostContext = nullptr;
    ExtHostOpen m_hostOpen = nullptr;
    ExtHostClose m_hostClose = nullptr;
    ExtHostFlush m_hostFlush = nullptr;
    ExtHostRead m_hostRead = nullptr;
    ExtHostWrite m_hostWrite = nullptr;
    char m_keyPath[263] = {};
    ::ComPort* m_port = nullptr;
    BkCriticalSection m_lock;
    ExtTurns m_turns;
    void* m_helperLibrary = nullptr;
    CDSyncChannel* m_sync = nullptr;
    std::atomic<int32_t> m_run{1};
    BkHandle m_thread = 0;
    unsigned m_threadId = 0;

    BQWCommand m_statusCopy{};

    std::mutex m_opLock;
    ExtOperation m_records[kExtOperationRecords];
    ExtOperation* m_current = nullptr;
    uint64_t m_generation = 0;
};
