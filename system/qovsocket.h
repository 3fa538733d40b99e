// A TCP stream socket with deadlines: the platform layer under the remote
// card-access client (Winsock on Windows, BSD sockets here).
//
// Every call that waits takes an absolute deadline on the one monotonic
// clock (QOVTime::GetCounter nanoseconds), so a caller that moves a whole
// message in several calls keeps one budget for all of them. A send never
// raises SIGPIPE: a peer that closed is a kClosed answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

enum class QOVSocketStatus {
    kOk,
    kTimeout,  // the deadline passed first
    kClosed,   // the peer closed the connection (or reset it)
    kError,    // any other failure of the system call; Error() tells
};

// Turns a host name into its first IPv4 address (network byte order in
// *address): true, or false with the reason in *error. Connect runs it on a
// helper thread and stops waiting for it at its deadline; the helper may go
// on long after, so a lookup owns everything it touches.
using QOVNameLookup = std::function<bool(const std::string& host, uint32_t* address, std::string* error)>;

class QOVSocket {
public:
    QOVSocket() = default;
    ~QOVSocket() { Close(); }

    QOVSocket(const QOVSocket&) = delete;
    QOVSocket& operator=(const QOVSocket&) = delete;

    // Connects to the first IPv4 address of the host name (or dotted
    // address) at the port, by the deadline: the name lookup counts against
    // it too, and one that has not finished by then answers kTimeout with
    // "name lookup timed out". A dotted address is taken as it stands. On
    // failure *what names the step that failed ("socket", "connect") and
    // Error() the reason.
    QOVSocketStatus Connect(const char* host, uint16_t port, int64_t deadline, std::string* what);

    // Sends all the bytes (repeating partial sends) by the deadline.
    QOVSocketStatus SendAll(const void* data, size_t bytes, int64_t deadline);
    // Receives exactly that many bytes by the deadline; *received tells how
    // many arrived when the answer is not kOk.
    QOVSocketStatus ReceiveExact(void* data, size_t bytes, int64_t deadline, size_t* received = nullptr);

    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    // The system error text of the last failure.
    const std::string& Error() const { return m_error; }

    // A deadline that many milliseconds from now.
    static int64_t DeadlineAfterMs(int64_t ms);

    // Tests: the lookup every later Connect of a host name uses; an empty
    // one restores the system's resolver.
    static void SetNameLookupForTesting(QOVNameLookup lookup);

private:
    // The address of the host by the deadline, into *address (network byte
    // order).
    QOVSocketStatus Resolve(const char* host, int64_t deadline, uint32_t* address);
    // Waits until the socket is readable (or writable) or the deadline passed.
    QOVSocketStatus WaitFor(bool readable, int64_t deadline);
    QOVSocketStatus Fail(int error);

    int m_fd = -1;
    std::string m_error;
};
