// Connecting by host name within the caller's deadline: the name lookup
// counts against it, a dotted address needs none, and a lookup that never
// answers costs the deadline, not the connection for ever.
#include "system/qovsocket.h"
#include "tests/system/support/heldlookup.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double ElapsedMs(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// A socket listening on loopback; connections wait in its backlog.
class Listener {
public:
    // Binding to port 0 lets the kernel choose a free port, and getsockname reads back which one
    // it was. If a call fails the port stays 0, so a test must check Port() before it connects.
    Listener() {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            listen(m_fd, 8) != 0 || getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        m_port = ntohs(address.sin_port);
    }
    ~Listener() {
        if (m_fd >= 0) close(m_fd);
    }
    uint16_t Port() const { return m_port; }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

TEST(QOVSocketConnect, ADottedAddressNeedsNoLookup) {
    Listener listener;
    ASSERT_NE(listener.Port(), 0);
    HeldLookup lookup;
    for (const char* host : {"127.0.0.1", "127.1"}) {
        QOVSocket socket;
        std::string what;
        EXPECT_EQ(socket.Connect(host, listener.Port(), QOVSocket::DeadlineAfterMs(2000), &what),
                  QOVSocketStatus::kOk)
            << host << ": " << what << " " << socket.Error();
        EXPECT_TRUE(socket.IsOpen()) << host;
    }
    EXPECT_EQ(lookup.Calls(), 0);
}

TEST(QOVSocketConnect, ALookupThatNeverAnswersEndsAtTheDeadline) {
    Listener listener;
    ASSERT_NE(listener.Port(), 0);
    HeldLookup lookup;
    QOVSocket socket;
    std::string what;
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(socket.Connect("card-server.test", listener.Port(), QOVSocket::DeadlineAfterMs(300), &what),
              QOVSocketStatus::kTimeout);
    const double took = ElapsedMs(start);
    // Returning early fails the first bound, and waiting on the lookup past the deadline fails the
    // second.
    EXPECT_GE(took, 299.0);
    EXPECT_LT(took, 400.0);
    EXPECT_EQ(socket.Error(), "name lookup timed out");
    EXPECT_EQ(what, "socket");
    EXPECT_FALSE(socket.IsOpen());
    EXPECT_EQ(lookup.Calls(), 1);

    // Its late answer goes nowhere; a lookup that answers in time connects.
    lookup.Release();
    // The held call has to be back before the same socket is used again, so its late answer is
    // already in when the second Connect starts. The released flag stays set, so the second lookup
    // returns at once.
    ASSERT_TRUE(lookup.WaitForReturns(std::chrono::seconds(5)));
    EXPECT_EQ(socket.Connect("card-server.test", listener.Port(), QOVSocket::DeadlineAfterMs(2000), &what),
              QOVSocketStatus::kOk)
        << what << " " << socket.Error();
    EXPECT_EQ(lookup.Calls(), 2);
}

TEST(QOVSocketConnect, AFailedLookupSaysWhy) {
    // This lookup fails at once, and Connect must hand its text on through Error(). No listener is
    // needed because no address is ever found.
    QOVSocket::SetNameLookupForTesting([](const std::string& host, uint32_t*, std::string* error) {
        *error = host + " is not known";
        return false;
    });
    QOVSocket socket;
    std::string what;
    EXPECT_EQ(socket.Connect("card-server.test", 7474, QOVSocket::DeadlineAfterMs(2000), &what),
              QOVSocketStatus::kError);
    EXPECT_EQ(socket.Error(), "card-server.test is not known");
    EXPECT_EQ(what, "socket");
    // The lookup is shared by the whole process, so one left installed would fail the host names
    // of later tests.
    QOVSocket::SetNameLookupForTesting(nullptr);
}

}  // namespace
