// A line for the simulated deck outside a card: a thread of its own that
// hands the deck the bytes from the host, its timers and, at their time,
// its reply bytes to the host, all on CLOCK_MONOTONIC. VtrLine and VtrPty
// are its two kinds.
//
// Lock order: the deck's lock, then the wire's; the wire calls the deck
// with its own lock released.
#pragma once

#include "driver/sim/simmutex.h"
#include "driver/sim/simserialpeer.h"

#include <cstdint>
#include <deque>
#include <set>
#include <thread>

class VtrDeck;

class VtrWire : public SimSerialLink {
public:
    explicit VtrWire(VtrDeck& deck);
    ~VtrWire() override;
    VtrWire(const VtrWire&) = delete;
    VtrWire& operator=(const VtrWire&) = delete;

    // Reply bytes one byte time apart, as a wire carries them (default), or
    // all at once.
    void SetPaced(bool paced);

    // SimSerialLink: towards the host.
    void Send(const uint8_t* bytes, size_t count, int64_t start) override;
    void WakeAt(int64_t time) override;
    int64_t Now() const override;
    int64_t ByteTime() const override { return kSimSerialByteNanoseconds; }

protected:
    void StartThread();
    void StopThread();
    // Bytes from the host, each reaching the deck one byte time after the
    // one before (or after `now` when the line is idle).
    void FromHost(const uint8_t* bytes, size_t count);
    // A descriptor the thread reads host bytes from (-1: none); bytes read
    // reach the deck at once.
    virtual int HostFd() const { return -1; }
    // Reply bytes whose time came.
    virtual void ToHost(const uint8_t* bytes, size_t count) = 0;

    VtrDeck& m_deck;

private:
    struct Byte {
        uint8_t value;
        int64_t due;
        // The first byte of a reply carries the time the deck gave it, by
        // which the deck knows it in its log.
        bool first = false;
        int64_t replyDue = 0;
    };
    void Run();
    void Wake();

    mutable SimMutex m_mutex;
    std::deque<Byte> m_in;   // host to deck
    int64_t m_inFree = 0;
    std::deque<Byte> m_out;  // deck to host
    int64_t m_outFree = 0;
    std::multiset<int64_t> m_timers;
    bool m_paced = true;
    bool m_stop = false;
    int m_wakeFd = -1;
    std::thread m_thread;
};
