/*
 * Stands in for a tape deck behind the channel interface, and carries a real channel's bytes to a
 * simulated one. The model keeps a position, a speed and a state; time is not simulated by ticks
 * but caught up on demand, from the clock and the last speed, whenever a call comes in. Transport
 * calls take the lock, catch up, note the call, change the model and publish it to the status
 * record and the sync channel. A refresher thread does the catching up and publishing between
 * calls. The host callbacks and the port mapping at the end serve tests that use a real protocol
 * channel instead.
 */
#include "tests/deck/support/testchannel.h"

#include "deck/comport.h"
#include "deck/extserial.h"
#include "deck/tixmlconfig.h"

#include <chrono>
#include <cmath>
#include <cstdio>

// The channel lock is taken before the model's, following the order of the members. A caller that
// already holds the line and calls in would deadlock against the reverse order.
TestExt::Hold::Hold(TestExt& channel) : line(channel.ChannelLock()), model(channel.m_mutex) {}

TestExt::TestExt(const char* keyPath) : CExt(keyPath) {
    m_refresher = std::thread([this] {
        while (!m_stopRefresh) {
            TrackTimecode(nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
}

// The refresher is joined first because it uses the model and its mutex. Do not destroy the
// channel while holding its lock: the refresher could then wait for the lock while this waits for
// the refresher.
TestExt::~TestExt() {
    m_stopRefresh = true;
    m_refresher.join();
    Close();
    ClosePort();
}

int TestExt::Open(int channelIndex) {
    CExt::Open(channelIndex);
    return OpenPort() == 0 ? 0 : 1;
}

int TestExt::Command(BQWCommand* record) {
    CExt::Command(record);
    switch (record->Operation) {
    case kBQWGetValue:
    case kBQWSetValue:
    case kBQWTestValue:
        return ValueCmd(record);
    case kBQWPlay: {
        uint8_t packet[kSonyMaxPacket] = {0x20, 0x01};
        uint8_t reply[kSonyMaxPacket];
        return vExtSerial(this, packet, reply);
    }
    default:
        return 0;
    }
}

// Needs the lock held, and must run before speed, scale or freeze change, or the time already
// passed would count at the new setting. At scale 1, half of kExtNormalSpeed over two DeckFrameUs
// moves one frame.
void TestExt::Advance() {
    const uint64_t now = bkTimeUs();
    if (m_lastUs != 0 && !m_frozen) {
        const double frames =
            m_timeScale * double(m_speed) / kExtNormalSpeed * double(now - m_lastUs) / double(DeckFrameUs);
        // The frame's start time is renewed when the whole frame changes: 10.6 to 10.9 keeps it,
        // 10.9 to 11.1 sets it to now.
        const double before = std::floor(m_position);
        m_position = std::max(0.0, m_position + frames);
        if (std::floor(m_position) != before) {
            m_frameStartMs = uint32_t(now / 1000);
        }
    }
    // Kept current even while frozen, so that a thaw does not jump over the frozen time.
    m_lastUs = now;
}

void TestExt::Publish(bool newSpeed) {
    BQWCommand status = Status();
    status.Value1 = int32_t(std::floor(m_position));
    status.Operation = m_state;
    if (newSpeed) {
        status.flags &= ~uint32_t(kBQWFlagSpeed);
    }
    StoreStatus(status);
    // The callers' Hold already has this lock, so it has to be one that a thread can take again.
    BkSectionLock hold(ChannelLock());
    if (SyncChannel()) {
        SyncChannel()->SetTimeStamp(int32_t(m_frameStartMs));
    }
}

void TestExt::Note(const char* what, int32_t argument) {
    m_calls.push_back({what, argument, uint32_t(std::floor(m_position))});
}

int TestExt::Play(int32_t speed, int32_t, int32_t) {
    const Hold hold(*this);
    Advance();
    Note("Play", speed);
    m_speed = speed;
    // Recording wins over speed: Play(0) while recording stays 3, otherwise it gives 1.
    m_state = m_recording ? 3 : speed == 0 ? 1 : 2;
    Publish(true);
    return 0;
}

int TestExt::Cue(int32_t frame) {
    const Hold hold(*this);
    Advance();
    Note("Cue", frame);
    // Frame -1 halts where the tape is and is not refused. A refused cue is still in the call
    // list, but leaves speed and state alone.
    if (frame != -1 && m_refuseCue) {
        return 1;
    }
    if (frame != -1) {
        m_position = frame;
    }
    m_speed = 0;
    m_state = 1;
    Publish(true);
    return 0;
}

int TestExt::Stop(int32_t how) {
    {
        const Hold hold(*this);
        Advance();
        Note("Stop", how);
        m_speed = 0;
        m_state = 0;
        m_recording = false;
        Publish(true);
    }
    // Called after the model's mutex is released: that mutex is not recursive, so a path from here
    // back into the model would lock up.
    CancelChain();
    return 0;
}

int TestExt::Edit(uint32_t in, uint32_t, int) {
    const Hold hold(*this);
    Note("Edit", int32_t(in));
    return m_failEdit ? 1 : 0;
}

int TestExt::EditOn() {
    const Hold hold(*this);
    Advance();
    Note("EditOn", 0);
    return 0;
}

int TestExt::EditOff() {
    const Hold hold(*this);
    Advance();
    Note("EditOff", 0);
    return 0;
}

int TestExt::SetEditPreset(int32_t a, int32_t, int32_t) {
    const Hold hold(*this);
    Note("SetEditPreset", a);
    return 0;
}

int TestExt::DecodeStatus() {
    const Hold hold(*this);
    Advance();
    Publish();
    return 0;
}

int32_t TestExt::TrackTimecode(int32_t* timing) {
    const Hold hold(*this);
    Advance();
    Publish();
    if (timing) {
        *timing = 16;
    }
    return 0;
}

int TestExt::CopyStatus(BQWCommand* record) {
    {
        const Hold hold(*this);
        Advance();
        Publish();
    }
    *record = Status();
    return 0;
}

std::vector<TestExt::Call> TestExt::Calls() {
    // A copy is returned, so the caller can walk it while the channel thread adds more.
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_calls;
}

std::vector<int32_t> TestExt::Speeds() {
    std::vector<int32_t> speeds;
    for (const Call& call : Calls()) {
        if (call.what == "Play") {
            speeds.push_back(call.argument);
        }
    }
    return speeds;
}

int TestExt::Count(const std::string& what) {
    int n = 0;
    for (const Call& call : Calls()) {
        n += call.what == what;
    }
    return n;
}

void TestExt::Place(uint32_t frame, int32_t state, int32_t speed) {
    const Hold hold(*this);
    Advance();
    // Half a frame in, so that Place(100) reads 100 and a slight movement either way does not
    // change the frame.
    m_position = frame + 0.5;
    m_state = state;
    m_speed = speed;
    Publish(true);
}

void TestExt::SetTimeScale(double scale) {
    const Hold hold(*this);
    Advance();
    m_timeScale = scale;
}

void TestExt::SetRecording(bool on) {
    const Hold hold(*this);
    m_recording = on;
}

void TestExt::RefuseCue(bool on) {
    const Hold hold(*this);
    m_refuseCue = on;
}

void TestExt::FailEdit(bool on) {
    const Hold hold(*this);
    m_failEdit = on;
}

void TestExt::Freeze(bool on) {
    const Hold hold(*this);
    Advance();
    m_frozen = on;
}

uint32_t TestExt::Position() {
    const Hold hold(*this);
    Advance();
    return uint32_t(std::floor(m_position));
}

int LineHost::Open(void* context) {
    ++static_cast<LineHost*>(context)->opens;
    return 1;
}

void LineHost::Close(void* context) { ++static_cast<LineHost*>(context)->closes; }

int LineHost::Flush(void* context, uint32_t, uint32_t) {
    static_cast<LineHost*>(context)->line->Purge();
    return 0;
}

int LineHost::Read(void* context, void* buffer, uint32_t count, uint32_t* done) {
    LineHost* host = static_cast<LineHost*>(context);
    *done = uint32_t(host->line->Read(static_cast<uint8_t*>(buffer), count, host->readMs));
    return 1;
}

int LineHost::Write(void* context, const void* buffer, uint32_t count, uint32_t* done) {
    LineHost* host = static_cast<LineHost*>(context);
    // With 3, writes 3, 6 and 9 are held; with 0 nothing is held or counted.
    if (host->heldWriteEvery > 0 && ++host->writes % host->heldWriteEvery == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(host->heldWriteMs));
    }
    *done = uint32_t(host->line->Write(static_cast<const uint8_t*>(buffer), count));
    return 1;
}

void MapComPorts(int port, const std::string& path) {
    for (int n = 1; n <= kComPortCount; ++n) {
        char com[16];
        std::snprintf(com, sizeof com, "COM%d", n);
        // A port outside the range, such as 0, leaves every COM name on a path that does not
        // exist.
        std::string device = n == port ? path : "/nonexistent/deck/tty" + std::to_string(n);
        int32_t length = 0;
        TiXmlConfig::AccessString(kConfigProcessStore, kComPortsKey, com, device.data(), device.size() + 1, &length, 1);
    }
}
