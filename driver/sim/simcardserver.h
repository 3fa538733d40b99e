// A remote card server for the simulated machine: it serves chosen
// simulated cards over TCP to the card SDK's remote card-access client,
// under chosen board types and numbers (64 and 128 included, the types that
// exist only behind a server).
//
// The server reaches the cards through the driver port, as any program on
// the card's machine would: a register written remotely is what the card
// holds. It listens on 127.0.0.1 only, with no way to choose another
// address: the protocol has no authentication and gives register-level
// control. Nothing in the application starts it; tests do, on a port the
// system picks.
//
// The protocol as this server speaks it (versions 2 and 3):
// - A message is a 64-byte header (version, kind, payload length, zeros;
//   big-endian words) and a payload of at most 8192 bytes: the kind's type
//   name and its NUL, then big-endian 32-bit fields numbered from 0. A reply
//   has the request's kind + 1 and the request's number of fields.
// - Open (2 -> 3): fields board number, board type; the reply's fields are
//   the board number, the board type and the handle (-1: no such board),
//   its header the version the server speaks, which the client then uses.
// - After the open, field 0 of every message is the handle; a reply with
//   handle -1 tells the client its handle names nothing.
// - Register read and write (4, 6): handle, register, value, mask, shift,
//   success. Ringfeed control (20, 18 fields): handle, success, command,
//   channel, and the resume flag of command 3 in field 10. Ringfeed status
//   (8, 26 fields): handle, success, command, channel; the reply carries the
//   status words at 0 to 16 in fields 3-7, the four 64-bit values as the card's
//   memory holds them in fields 8-15, words 56-64 in fields 16-18 and the
//   flag bytes 68, 69, 70, 72, 73, 74 in fields 19, 20, 22, 23, 24, 25.
//   Interrupt wait (10): handle, success, type, time-out in ms. Bitfile
//   information (12, 260 fields): handle, success, kind, then the 1028-byte
//   record from field 3 (words big-endian, texts as they are). Build
//   information (22, version 3 only, 514 fields): handle, success, two
//   words, 1024 bytes of text. Multi-read (16): handle, count, success,
//   the index of the entry that failed, then per entry register, value,
//   mask and shift.
// - A request that is malformed (a length above 8192, a wrong name or
//   version, fields of the wrong size, a kind the version lacks) or a
//   stream that stalls mid-message closes the connection.
#pragma once

#include "driver/sim/simsystem.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// What the server can do wrong, for the client's tests.
enum class SimServerFault {
    kNone,
    kStall,          // the reply comes only after the stall time
    kPieces,         // the reply is sent a few bytes at a time
    kCloseMidReply,  // half the reply, then the connection closes
    kFailure,        // the reply reports failure (the open: handle -1)
    kInvalidHandle,  // the reply's handle is -1
};

class SimCardServer {
public:
    static constexpr uint32_t kAnyRequest = 0xFFFFFFFFu;

    SimCardServer();
    // Stops the server.
    ~SimCardServer();

    SimCardServer(const SimCardServer&) = delete;
    SimCardServer& operator=(const SimCardServer&) = delete;

    // Serves the card as board number n of a board type (one of the nine
    // type bits). Before or after Start.
    bool Serve(SimCardId card, uint32_t boardType, uint32_t boardNumber);

    // Listens on 127.0.0.1, on a port the system picks.
    bool Start();
    uint16_t Port() const { return m_port; }
    // The address the listening socket is bound to, as the system tells it
    // (empty when not listening).
    std::string BoundAddress() const;
    // Closes every connection and joins every thread.
    void Stop();

    // The version the open reply announces (2 or 3; 3 at first); other
    // values let a test see the client refuse them.
    void SetVersion(uint32_t version);
    // The fault applies to every later reply to requests of that kind
    // (kAnyRequest: all) until set again.
    void SetFault(SimServerFault fault, uint32_t requestKind = kAnyRequest, int stallMs = 0);

    // Well-formed requests received, of a kind (kAnyRequest: all).
    uint64_t Requests(uint32_t kind = kAnyRequest) const;
    // Connections open now.
    size_t Connections() const;

    // The type name of a message kind (null for none).
    static const char* TypeName(uint32_t kind);

private:
    struct Connection;
    struct Session;

    void Listen();
    void Run(Connection* connection);
    // Answers one request; false ends the connection.
    bool Answer(Connection* connection, Session* session, uint32_t kind, const uint8_t* fields, size_t fieldBytes);
    void Reap(bool all);

    mutable std::mutex m_mutex;
    std::map<std::pair<uint32_t, uint32_t>, SimCardId> m_served;  // (type, number)
    uint32_t m_version = 3;
    SimServerFault m_fault = SimServerFault::kNone;
    uint32_t m_faultKind = kAnyRequest;
    int m_stallMs = 0;
    std::map<uint32_t, uint64_t> m_requests;

    int m_listenFd = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_listener;
    std::list<std::unique_ptr<Connection>> m_connections;
};
