// The RS-422 port of a simulated card (registers 70 to 72): a transmit
// FIFO without flow control, a receive FIFO, line timing towards and from
// the peer on the far end, and the thread that keeps that timing.
//
// Lock order: the card's lock, then the port's. The port's thread holds
// neither while it calls the peer, and only the card's while the card
// signals interrupts of arrived bytes (through the arrived callback).
#pragma once

#include "driver/sim/simclock.h"
#include "driver/sim/simmutex.h"
#include "driver/sim/simserialpeer.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

class SimSerialPort : public SimSerialLink {
public:
    // Called without the port's lock when bytes entered the receive FIFO.
    using ArrivedFn = std::function<void(size_t count)>;

    SimSerialPort(const SimClock& clock, ArrivedFn arrived);
    ~SimSerialPort() override;

    SimSerialPort(const SimSerialPort&) = delete;
    SimSerialPort& operator=(const SimSerialPort&) = delete;

    // The card's side (card lock held).
    // Register 70: queues a byte; lost while the port is disabled.
    void Transmit(uint8_t byte);
    // Register 71: the oldest received byte (false: none).
    bool Receive(uint8_t* byte);
    bool DataAvailable() const;
    bool TransmitBusy() const;
    // Register 72 bit 0. Disabling flushes both FIFOs and whatever is on
    // the line.
    void SetEnabled(bool enabled);
    bool Enabled() const;
    // Manual clock: something on the line waits for PumpManual.
    bool ManualWork() const;

    // Without the card's lock. Not from a peer's callbacks.
    // The peer (null: none; bytes then go nowhere).
    void AttachPeer(SimSerialPeer* peer);
    SimSerialPeer* Peer() const;
    // The thread that keeps line timing on the running clocks.
    void StartThread();
    void StopThread();
    // Manual clock: everything due up to that time happens now.
    void PumpManual(int64_t until);

    // SimSerialLink.
    void Send(const uint8_t* bytes, size_t count, int64_t start) override;
    void WakeAt(int64_t time) override;
    int64_t Now() const override { return m_clock.Now(); }
    int64_t ByteTime() const override;

private:
    struct Byte {
        uint8_t value;
        int64_t due;
    };
    bool Manual() const { return m_clock.Mode() == SimClockMode::kManual; }
    // Does the next thing due by `until`; false when nothing is. Port lock
    // held on entry and on return.
    bool RunOne(int64_t until, std::unique_lock<SimMutex>& lock);
    bool NextDue(int64_t* due) const;
    void Run();

    const SimClock& m_clock;
    const ArrivedFn m_arrived;
    mutable SimMutex m_mutex;
    SimCondition m_cv;
    SimSerialPeer* m_peer = nullptr;
    bool m_enabled = false;
    std::deque<Byte> m_tx;      // on the way to the peer
    int64_t m_txFree = 0;
    std::deque<Byte> m_line;    // on the way to the card
    int64_t m_lineFree = 0;
    std::deque<uint8_t> m_rx;   // the receive FIFO
    std::multiset<int64_t> m_timers;
    std::deque<bool> m_linkChanges;
    bool m_pumping = false;
    std::thread m_thread;
    bool m_stop = false;
};
