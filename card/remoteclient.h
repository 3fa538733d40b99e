// The client of the remote card-access protocol: one TCP connection to a
// card server and one opened board behind it.
//
// Every request answers 0 on success or a code below; the driver interface
// takes any other answer as false. A request is one exchange under the
// connection's lock (the engines call a card from several threads, and
// interleaved exchanges would swap answers). A reply is read whole (header,
// then exactly its payload) within the request's deadline, and checked for
// kind, name and every field the request reads. After a time-out, a short
// read or a malformed reply the socket is closed and every later request
// fails at once until Close and a new Open: a late reply must never be read
// as the answer to the next request.
#pragma once

#include "card/driverrecords.h"
#include "card/remotemessage.h"
#include "system/qovsocket.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

enum JUX2RemoteResult : int {
    kJUX2RemoteOk = 0,
    kJUX2RemoteTimeout = 250,
    kJUX2RemoteInvalidHandle = 249,
    kJUX2RemoteSocketError = -5,
    kJUX2RemotePeerClosed = -4,
    kJUX2RemoteShortReply = -9,
    kJUX2RemoteMalformed = -10,     // wrong kind, name, version or a payload shorter than its fields
    kJUX2RemoteNotConnected = -11,  // no connection, or one dropped after a broken exchange
    kJUX2RemoteTooLarge = -12,      // the request would exceed the payload limit
    kJUX2RemoteUnsupported = -13,   // not in this connection's protocol version
    kJUX2RemoteWaitFailed = -14,
    kJUX2RemoteRingfeedFailed = -15,
    kJUX2RemoteBitfileFailed = -16,
    kJUX2RemoteRingStatusFailed = -17,
    kJUX2RemoteVersionRefused = -18,
    kJUX2RemoteWriteFailed = -23,
    kJUX2RemoteReadFailed = -24,
    kJUX2RemoteBuildFailed = -25,
    kJUX2RemoteReadMultiFailed = -26,
};

class JUX2RemoteClient {
public:
    JUX2RemoteClient() = default;
    ~JUX2RemoteClient() { Close(); }

    JUX2RemoteClient(const JUX2RemoteClient&) = delete;
    JUX2RemoteClient& operator=(const JUX2RemoteClient&) = delete;

    // Connects (or keeps a sound connection to the same host) and opens the
    // board; the reply's version becomes the connection's.
    int Open(const char* host, uint32_t boardNumber, uint32_t boardType);
    void Close();

    int64_t Handle() const { return m_handle; }
    uint32_t Version() const { return m_version; }

    int ReadRegister(uint32_t reg, uint32_t mask, uint32_t shift, uint32_t* value);
    int WriteRegister(uint32_t reg, uint32_t value, uint32_t mask, uint32_t shift);
    // Ringfeed commands 1, 2, 3 (resume: the flag), 6 and 9.
    int RingfeedControl(uint32_t command, uint32_t channel, uint32_t resume);
    int RingfeedStatus(uint32_t channel, JUX2RingfeedStatus* status);
    int WaitForInterrupt(uint32_t type, uint32_t timeoutMs);
    int BitFileInformation(JUX2BitFileInformation* information, uint32_t kind);
    int BuildInformation(JUX2BuildInformation* information);
    // On a failure the server names, *failedIndex is the entry it failed
    // at and the entries before it hold their values.
    int ReadRegisterMulti(uint32_t count, const JUX2RegisterRead* entries, uint32_t* failedIndex);

    // The largest multi-read one request carries.
    static constexpr uint32_t kMaxMultiRead = (JUX2Remote::kMaxPayload - 7) / 16 - 1;

    // Replies of the right size whose kind or name was not the expected
    // one, by expected reply kind.
    uint32_t MismatchCount(uint32_t replyKind) const;

    // Tests: the port of the card server (0 restores 7474).
    static void SetPortForTesting(uint16_t port);

private:
    // Sends the request and reads its reply whole; checks the header, kind
    // and name. Drops the connection on anything but a well-formed reply.
    int Exchange(const JUX2RemoteMessage& request, int64_t timeoutMs, JUX2RemoteReply* reply);
    // The first reply field is the handle: -1 prints the text.
    int CheckHandle(const JUX2RemoteReply& reply, uint64_t fields, const char* invalidText);
    int Drop(int result);
    // A request of the connection's version with the handle in field 0;
    // empty when it would exceed the payload limit.
    JUX2RemoteMessage Begin(uint32_t kind, uint64_t fields) const;
    // Exchange, then the handle and the reply's size.
    int Transact(const JUX2RemoteMessage& request, int64_t timeoutMs, uint64_t replyFields, const char* invalidText,
                 JUX2RemoteReply* reply);
    int RegisterExchange(uint32_t kind, uint32_t reg, uint32_t value, uint32_t mask, uint32_t shift,
                         const char* invalidText, JUX2RemoteReply* reply);

    std::mutex m_lock;
    QOVSocket m_socket;
    std::string m_host;
    int64_t m_handle = -1;
    uint32_t m_version = 0;
    // The socket broke mid-exchange: nothing more until Close.
    bool m_dropped = false;
    uint32_t m_mismatches[JUX2Remote::kKindCount] = {};
};
