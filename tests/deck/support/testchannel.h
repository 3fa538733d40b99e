// A channel for the tests of the channel base: its deck is a small model
// (a position that moves with the speed it was last given, a state), and
// it records every call the channel thread makes, with the position at that
// moment. A thread of its own refreshes the status record every 10 ms, as
// the protocol node's status thread does. Its transport commands send nothing; Command sends PLAY through
// the channel's port and hands value commands to the value interface.
#pragma once

#include "deck/ext.h"
#include "driver/vtr/vtrline.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TestExt : public CExt {
public:
    explicit TestExt(const char* keyPath = "BQW\\External5");
    ~TestExt() override;

    int Open(int channelIndex) override;
    int Command(BQWCommand* record) override;

    int Play(int32_t speed, int32_t in, int32_t out) override;
    int Cue(int32_t frame) override;
    int Stop(int32_t how) override;
    int EditRange(int32_t, int32_t) override { return 0; }
    int Edit(uint32_t in, uint32_t out, int flag) override;
    int EditOn() override;
    int EditOff() override;
    int SetEditPreset(int32_t a, int32_t b, int32_t c) override;
    int DecodeStatus() override;
    int32_t TrackTimecode(int32_t* timing) override;
    int CopyStatus(BQWCommand* record) override;

    struct Call {
        std::string what;
        int32_t argument;
        uint32_t position;
    };
    std::vector<Call> Calls();
    std::vector<int32_t> Speeds();  // of the Play calls
    int Count(const std::string& what);

    // The deck: at a frame, in a state (0 stopped, 1 still, 2 moving, 3
    // recording), at a speed in 1/65520 of normal play.
    void Place(uint32_t frame, int32_t state, int32_t speed);
    // While recording the state stays 3 whatever speed is given.
    void SetRecording(bool on);
    void RefuseCue(bool on);
    void FailEdit(bool on);
    // A deck that does not move (its position stays where it was placed).
    void Freeze(bool on);
    uint32_t Position();
    // The model's tape runs this many times faster than real time.
    void SetTimeScale(double scale);

    using CExt::ValueGet;
    using CExt::ValueSet;

private:
    // The model's lock nests inside the channel lock, as everything a real
    // channel does runs under it: a caller that holds the line may call in.
    struct Hold {
        explicit Hold(TestExt& channel);
        BkSectionLock line;
        std::lock_guard<std::mutex> model;
    };

    void Advance();
    // The status record from the model; a new speed clears the record's own.
    void Publish(bool newSpeed = false);
    void Note(const char* what, int32_t argument);

    std::mutex m_mutex;
    double m_position = 0;
    int32_t m_speed = 0;
    int32_t m_state = 0;
    uint64_t m_lastUs = 0;
    uint32_t m_frameStartMs = 0;
    bool m_recording = false;
    bool m_refuseCue = false;
    bool m_failEdit = false;
    bool m_frozen = false;
    double m_timeScale = 1.0;
    std::vector<Call> m_calls;
    std::atomic<bool> m_stopRefresh{false};
    std::thread m_refresher;
};

// Host callbacks that carry a channel's bytes over an in-process line to a
// simulated deck; a host read waits at most 5 ms, as the card's does.
// Tests that do not measure the patience wait longer, so that a loaded
// machine does not fail them.
struct LineHost {
    explicit LineHost(VtrLine& l, int wait = 5) : line(&l), readMs(wait) {}
    VtrLine* line;
    int readMs;
    int opens = 0;
    int closes = 0;
    // Every heldWriteEvery-th write waits heldWriteMs before its bytes go on
    // the line, as a sender taken off its core after stamping its request.
    int heldWriteEvery = 0;
    int heldWriteMs = 0;
    int writes = 0;
    static int Open(void* context);
    static void Close(void* context);
    static int Flush(void* context, uint32_t, uint32_t);
    static int Read(void* context, void* buffer, uint32_t count, uint32_t* done);
    static int Write(void* context, const void* buffer, uint32_t count, uint32_t* done);
    void Install(CExt& channel) { channel.SetHostCallbacks(this, Open, Close, Flush, Read, Write); }
};

// Maps COM1 to COM15 to paths that do not exist, and `port` to the given
// terminal, so that no machine's own serial device enters a test.
void MapComPorts(int port, const std::string& path);
