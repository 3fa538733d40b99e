// The simulated deck on a pseudo-terminal: a raw client on the slave, the
// bytes a cooked terminal would eat, reopening, vtrsim as a child, and
// socat's hexadecimal dump as an outside view of the wire.
#include "driver/sim/simclock.h"
#include "driver/vtr/vtrdeck.h"
#include "driver/vtr/vtrpty.h"
#include "tests/driver/support/recorder.h"
#include "tests/driver/support/vtrpackets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

// POSIX leaves this declaration to the program; it is handed to posix_spawnp so that children
// inherit the test's environment.
extern char** environ;

namespace {

// Turns off echo, line buffering, newline translation, signal characters and flow control, any of
// which would change or swallow packet bytes.
bool Raw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return false;
    cfmakeraw(&t);
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

// Collects up to count bytes under one deadline for the whole call, not one per read. A timeout,
// error or end of input ends it early, and the result is then the number of bytes received so far.
size_t ReadFd(int fd, uint8_t* buffer, size_t count, int timeoutMs) {
    size_t got = 0;
    const int64_t end = SimClock::Monotonic() + int64_t(timeoutMs) * 1000000;
    while (got < count) {
        // Recomputed on each pass, so bytes that trickle in cannot extend the wait: with 500 ms
        // allowed and 120.4 ms gone, poll gets 379.
        const int64_t left = (end - SimClock::Monotonic()) / 1000000;
        if (left < 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, int(left)) <= 0) break;
        const ssize_t n = read(fd, buffer + got, count - got);
        if (n <= 0) break;
        got += size_t(n);
    }
    return got;
}

VtrBytes AskFd(int fd, const VtrBytes& request) {
    const VtrBytes packet = WithChecksum(request);
    // Throws away input not yet read, so that late bytes of an earlier reply are not taken for the
    // start of this one.
    tcflush(fd, TCIFLUSH);
    EXPECT_EQ(write(fd, packet.data(), packet.size()), ssize_t(packet.size()));
    // Each read that ReadReply asks for gets its own 500 ms.
    return ReadReply([&](uint8_t* b, size_t n) { return ReadFd(fd, b, n, 500); });
}

const VtrBytes kIdentity = WithChecksum({0x12, 0x11, 0x20, 0x25});

// A child process with its standard error (and, when named, its standard
// output) in a file; killed and reaped at the end.
class Child {
public:
    // The file actions run in the child before the program starts, so its output is captured from
    // the first byte. Success or failure of the spawn is reported through Running.
    Child(const std::vector<std::string>& argv, const std::string& errFile, const std::string& outFile = "") {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (outFile.empty()) {
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        } else {
            posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        }
        // The pointers refer to the strings in argv, which outlive the spawn call, and the list
        // must end in a null pointer.
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // The pid is unspecified after a failed spawn; -1 marks that there is no child, and Stop
        // then sends no signal.
        if (posix_spawnp(&m_pid, args[0], &actions, nullptr, args.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() { Stop(); }
    // True from a successful spawn until Stop; it does not ask whether the process has exited by
    // itself.
    bool Running() const { return m_pid > 0; }
    // SIGTERM, then the exit status (-1 when it did not exit normally).
    int Stop() {
        // Makes Stop repeatable: the destructor may call it after the test has, and the child is
        // signalled and reaped only once.
        if (m_pid <= 0) return m_status;
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        // A child that dies of the signal itself gives -1, so a result of 0 shows that the program
        // caught SIGTERM and exited normally.
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return m_status;
    }

private:
    pid_t m_pid = -1;
    int m_status = -1;
};

std::string TempDir() {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char path[] = "/tmp/vtrptyXXXXXX";
    const char* made = mkdtemp(path);
    return made ? made : "";
}

bool Exists(const std::string& path) {
    struct stat st;
    // stat follows symbolic links, so for a link the terminal behind it must exist too.
    return stat(path.c_str(), &st) == 0;
}

// The deck serves the master end within the test process while the test plays the client on the
// slave.
class VtrOnPty : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        ASSERT_TRUE(Raw(slave));
        deck.InsertTape(VtrTapeConfig());
        ASSERT_TRUE(pty.ServeMaster(master));
    }
    void TearDown() override {
        // The port stops using the master before the fixture, which opened it, closes the
        // descriptor.
        pty.Close();
        close(master);
        if (slave >= 0) close(slave);
    }

    int master = -1, slave = -1;
    char name[256] = {};
    VtrDeck deck;
    // Declared after the deck it refers to, so it is also destroyed first.
    VtrPty pty{deck};
};

TEST_F(VtrOnPty, AnswersOnTheRawSlave) {
    EXPECT_EQ(AskFd(slave, {0x00, 0x11}), kIdentity);
    // The port was given only the master descriptor and must find the slave's path from that.
    EXPECT_EQ(pty.SlavePath(), std::string(name));
}

TEST_F(VtrOnPty, BytesACookedTerminalEatsPassBothWays) {
    // Among these are the usual interrupt, flow control, suspend and erase characters, as well as
    // newline and carriage return.
    for (uint8_t d : {0x03, 0x0A, 0x0D, 0x11, 0x13, 0x1A, 0x7F, 0xFF}) {
        SCOPED_TRACE(int(d));
        // The ACK's checksum is 0x11 itself.
        ASSERT_EQ(AskFd(slave, {0x41, 0x3E, d}), (VtrBytes{0x10, 0x01, 0x11}));
        // Reading the value back sends the same byte the other way, so each one crosses the
        // terminal in both directions.
        ASSERT_EQ(AskFd(slave, {0x60, 0x3E}), WithChecksum({0x72, 0x3E, 0x00, d}));
    }
    deck.SetUserBits(0x0D0A0311, 0xFF7F1A13);
    // User bits travel lowest byte first: 0x0D0A0311 arrives as 11 03 0A 0D.
    EXPECT_EQ(AskFd(slave, {0x61, 0x0C, 0x10}), WithChecksum({0x74, 0x05, 0x11, 0x03, 0x0A, 0x0D}));
    EXPECT_EQ(AskFd(slave, {0x61, 0x0C, 0x20}), WithChecksum({0x74, 0x07, 0x13, 0x1A, 0x7F, 0xFF}));
    EXPECT_EQ(AskFd(slave, {0x20, 0x99}), WithChecksum({0x11, 0x12, 0x01})) << "a NAK begins with 0x11";
    // And the deck heard them as sent.
    const std::vector<VtrLogEntry> log = deck.CommandLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0].bytes, WithChecksum({0x41, 0x3E, 0x03}));
}

TEST_F(VtrOnPty, ServesOnAfterTheClientReopens) {
    EXPECT_EQ(AskFd(slave, {0x00, 0x11}), kIdentity);
    for (int i = 0; i < 3; ++i) {
        close(slave);
        // Should an assertion below end the test early, TearDown must not close this number a
        // second time.
        slave = -1;
        // A probe's open and close, then the client for good.
        const int probe = open(name, O_RDWR | O_NOCTTY);
        ASSERT_GE(probe, 0);
        close(probe);
        slave = open(name, O_RDWR | O_NOCTTY);
        ASSERT_GE(slave, 0);
        // Raw is not called again, so the exchange also depends on the terminal still being raw
        // after the reopening.
        EXPECT_EQ(AskFd(slave, {0x00, 0x11}), kIdentity) << i;
    }
}

TEST(VtrSim, AnswersOnThePseudoTerminalItLinks) {
    const std::string dir = TempDir();
    ASSERT_FALSE(dir.empty());
    const std::string link = dir + "/vtr";
    // The device type differs from the 0x20 0x25 seen elsewhere, so the reply proves that the
    // option took effect.
    Child child({MERROW_BINARY_DIR "/driver/vtrsim", "--pty", link, "--device-type", "0x2125"}, dir + "/err");
    ASSERT_TRUE(child.Running());
    ASSERT_TRUE(WaitUntil([&] { return Exists(link); }, 5000));
    const int fd = open(link.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(Raw(fd));
    EXPECT_EQ(AskFd(fd, {0x00, 0x11}), WithChecksum({0x12, 0x11, 0x21, 0x25}));
    close(fd);
    EXPECT_EQ(child.Stop(), 0);
    EXPECT_FALSE(Exists(link)) << "the link goes with the program";
    rmdir(dir.c_str());
}

// --log prints each packet, and each reply with when it was due and when
// it went out.
TEST(VtrSim, LogShowsWhenEachReplyWentOut) {
    const std::string dir = TempDir();
    ASSERT_FALSE(dir.empty());
    const std::string link = dir + "/vtr", out = dir + "/out";
    Child child({MERROW_BINARY_DIR "/driver/vtrsim", "--pty", link, "--log"}, dir + "/err", out);
    ASSERT_TRUE(child.Running());
    ASSERT_TRUE(WaitUntil([&] { return Exists(link); }, 5000));
    const int fd = open(link.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(Raw(fd));
    EXPECT_EQ(AskFd(fd, {0x00, 0x11}), kIdentity);
    close(fd);
    // Stop waits for the exit, so the log file is complete before it is read.
    EXPECT_EQ(child.Stop(), 0);
    std::ifstream in(out);
    std::string line, rx, tx;
    while (std::getline(in, line)) {
        if (line.find(" RX ") != std::string::npos) rx = line;
        if (line.find(" TX ") != std::string::npos) tx = line;
    }
    EXPECT_NE(rx.find("RX 00 11 11"), std::string::npos) << rx;
    // "<due> TX 12 11 20 25 68 sent <time> (+<late> ms)"
    double due = 0, sent = 0, late = -1;
    // The result 3 means that all three numbers were converted; due and sent are in seconds, late
    // in milliseconds.
    ASSERT_EQ(std::sscanf(tx.c_str(), "%lf TX 12 11 20 25 68 sent %lf (+%lf ms)", &due, &sent, &late), 3) << tx;
    EXPECT_GE(sent, due);
    // A reply due at 1.000000 and sent at 1.000250 must show 0.250; the tolerance allows for
    // rounding in the printed figures.
    EXPECT_NEAR(late, (sent - due) * 1000.0, 0.002);
    for (const std::string& f : {out, dir + "/err"}) unlink(f.c_str());
    rmdir(dir.c_str());
}

TEST(VtrSim, SocatsDumpShowsRequestAndReply) {
    const std::string dir = TempDir();
    ASSERT_FALSE(dir.empty());
    const std::string a = dir + "/a", b = dir + "/b", dump = dir + "/dump";
    // With -x socat writes its dump to standard error, which Child sends to the dump file. The
    // client uses the first address and the deck the second, so ">" marks bytes going to the deck.
    Child socat({"socat", "-x", "-d", "-d", "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b}, dump);
    ASSERT_TRUE(socat.Running());
    ASSERT_TRUE(WaitUntil([&] { return Exists(a) && Exists(b); }, 5000));
    VtrDeck deck;
    deck.InsertTape(VtrTapeConfig());
    VtrPty port(deck);
    ASSERT_TRUE(port.ServeTerminal(b));
    const int fd = open(a.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(AskFd(fd, {0x00, 0x11}), kIdentity);
    close(fd);
    port.Close();
    // The dump is read only after socat has ended; its exit status does not matter here.
    socat.Stop();

    // socat prints each transfer as a "> ..." or "< ..." line and its bytes
    // in hexadecimal; the reply's bytes come one by one, so gather each
    // direction's bytes.
    std::ifstream in(dump);
    std::string line, toDeck, fromDeck;
    std::string* into = nullptr;
    while (std::getline(in, line)) {
        if (line.rfind("> ", 0) == 0) {
            into = &toDeck;
        } else if (line.rfind("< ", 0) == 0) {
            into = &fromDeck;
        } else if (into && line.rfind(" ", 0) == 0) {
            for (char& c : line) c = char(std::tolower(static_cast<unsigned char>(c)));
            *into += line;
        } else {
            // Any other line, such as one of socat's notices, ends the block, so that later
            // indented text is not counted as data.
            into = nullptr;
        }
    }
    EXPECT_NE(toDeck.find(" 00 11 11"), std::string::npos) << toDeck;
    EXPECT_NE(fromDeck.find(" 12 11 20 25 68"), std::string::npos) << fromDeck;
    for (const std::string& f : {dump}) unlink(f.c_str());
    rmdir(dir.c_str());
}

}  // namespace
