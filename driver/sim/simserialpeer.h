// The far end of a simulated card's RS-422 port: whatever is plugged into
// it (a test's echo, later the simulated tape deck).
//
// The port runs at 38400 baud, 8 data bits, odd parity, one stop bit:
// eleven bits, kSimSerialByteNanoseconds per byte, on the real-time, paced
// and scaled clocks (scaled: that many times faster). On the manual clock
// the line takes no time: bytes reach the peer while register 70 is
// written, replies arrive as they are sent, and only the peer's timers
// wait for the stepped time.
#pragma once

#include <cstddef>
#include <cstdint>

// 11 bits at 38400 baud.
constexpr int64_t kSimSerialByteNanoseconds = 286458;

// What a peer can do with the line. Times are ns of the simulator's clock.
class SimSerialLink {
public:
    virtual ~SimSerialLink() = default;
    // Bytes towards the card: the first starts on the line at `start` (or
    // when the line is free) and each arrives once its eleven bits are in.
    // Bytes sent while the port is disabled are lost.
    virtual void Send(const uint8_t* bytes, size_t count, int64_t start) = 0;
    // OnTimer comes at that time (each call asks for one).
    virtual void WakeAt(int64_t time) = 0;
    virtual int64_t Now() const = 0;
    // The time a byte takes on the line at the present clock.
    virtual int64_t ByteTime() const = 0;
};

// Called from the port's thread (or, on the manual clock, from the thread
// that wrote the register or stepped the clock), never with a lock of the
// card held; a peer may call back into the link.
class SimSerialPeer {
public:
    virtual ~SimSerialPeer() = default;
    // A byte from the card finished arriving at `time`.
    virtual void OnByte(uint8_t byte, int64_t time, SimSerialLink& link) = 0;
    virtual void OnTimer(int64_t /*time*/, SimSerialLink& /*link*/) {}
    // The card enabled (register 72 bit 0 set) or disabled the port.
    virtual void OnLink(bool /*up*/, int64_t /*time*/, SimSerialLink& /*link*/) {}
};
