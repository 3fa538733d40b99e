/*
 * Drives the serial-port calls over a pseudo-terminal instead of hardware: bytes written to the
 * master end arrive at the port opened as COM3, and bytes the port writes are read back from the
 * master. The tests start with a PtyPort, which resets the deck and stores the device paths, and
 * that has to happen before a port is opened or probed. Line settings are checked from two sides,
 * as stty reports them on the slave and as ComPortTermios computes them without a device. The
 * probe result and the port mapping outlive a single call, so the order of calls within a test
 * matters.
 */
#include "deck/bkos.h"
#include "deck/comport.h"
#include "deck/tixmlconfig.h"
#include "tests/deck/support/deckstart.h"
#include "tests/support/mediaprobe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <set>
#include <sys/ioctl.h>
#include <sstream>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// A pseudo-terminal pair: COM3 is its slave, every other port a path that
// does not exist, so the machine's own serial devices never enter a test.
class PtyPort {
public:
    PtyPort() {
        FreshDeckStart();
        char name[256];
        EXPECT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        slavePath = name;
        for (int n = 1; n <= kComPortCount; ++n) {
            char com[16];
            std::snprintf(com, sizeof com, "COM%d", n);
            std::string path = n == 3 ? slavePath : "/nonexistent/deck/tty" + std::to_string(n);
            int32_t length = 0;
            // The size counts the terminating null, and the final 1 asks for a write where 0 would
            // read.
            TiXmlConfig::AccessString(kConfigProcessStore, kComPortsKey, com, path.data(), path.size() + 1, &length, 1);
        }
    }
    ~PtyPort() {
        close(master);
        close(slave);
    }
    int master = -1;
    // Held open for the whole test, so closing the port never closes the last slave descriptor. It
    // also gives the purge test a way to ask how many bytes wait at the port's end.
    int slave = -1;
    std::string slavePath;
};

// Whole words are compared because a substring search would find parodd inside -parodd. The
// semicolon stty puts after some items is cut off, so "baud;" becomes "baud".
std::set<std::string> Words(const std::string& text) {
    std::set<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;) {
        if (!w.empty() && w.back() == ';') {
            w.pop_back();
        }
        words.insert(w);
    }
    return words;
}

}  // namespace

TEST(DeckComPorts, OpenSetsTheLineUp) {
    PtyPort pty;
    EXPECT_EQ(ComPortDevice(3), pty.slavePath);
    EXPECT_EQ(ComPortDevice(12), "/nonexistent/deck/tty12");
    ComPort* port = OpenComPort(3);
    ASSERT_NE(port, nullptr);
    CloseComPort(port);
    // The slave keeps its settings while the pair is open.
    const CommandResult stty = RunCommand({"stty", "-F", pty.slavePath, "-a"});
    ASSERT_EQ(stty.exitCode, 0) << stty.err;
    const std::set<std::string> words = Words(stty.out);
    // A pseudo-terminal takes every setting but the parity enable and the
    // character size, which its driver pins to none and 8 bits; the request
    // itself is checked below.
    for (const char* expected : {"38400", "cs8", "parodd", "-cstopb", "-icanon", "-echo", "-ixon", "-opost", "inpck",
                                 "clocal", "-crtscts", "-icrnl", "-isig", "-ixoff"}) {
        EXPECT_EQ(words.count(expected), 1u) << expected << " in\n" << stty.out;
    }

    port = OpenComPort(3);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(SetComPortSettings(port, 9600, 7, kComParityEven, 2), 0);
    // The refused call must leave the line as the call before it set it: the words checked after
    // the close still include 9600, -parodd and cstopb.
    EXPECT_EQ(SetComPortSettings(port, 12345, 8, kComParityOdd, 1), -1) << "no such rate";
    CloseComPort(port);
    const std::set<std::string> changed = Words(RunCommand({"stty", "-F", pty.slavePath, "-a"}).out);
    for (const char* expected : {"9600", "-parodd", "cstopb", "inpck"}) {
        EXPECT_EQ(changed.count(expected), 1u) << expected;
    }

    // In the last row parity 9 gives the same flags as odd parity, and 3 stop bits leave CSTOPB
    // clear, as 1 does.
    const struct {
        int dataBits, parity, stopBits;
        tcflag_t cflag;  // of CSIZE, PARENB, PARODD, CSTOPB
        bool parityCheck;
    } lines[] = {
        {8, kComParityOdd, 1, CS8 | PARENB | PARODD, true},
        {7, kComParityEven, 2, CS7 | PARENB | CSTOPB, true},
        {8, kComParityNone, 1, CS8, false},
        {5, 9, 3, CS5 | PARENB | PARODD, true},
    };
    for (const auto& l : lines) {
        struct termios t;
        // Starting with all bits set shows that the function clears flags as well as setting them;
        // a leftover CRTSCTS, IXON or second character-size bit would fail the checks below.
        std::memset(&t, 0xFF, sizeof t);
        ASSERT_EQ(ComPortTermios(&t, 38400, l.dataBits, l.parity, l.stopBits), 0);
        EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB), l.cflag) << l.dataBits << l.parity << l.stopBits;
        EXPECT_EQ((t.c_iflag & INPCK) != 0, l.parityCheck);
        EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
    }
    struct termios t;
    EXPECT_EQ(ComPortTermios(&t, 38400, 9, kComParityOdd, 1), -1);
}

TEST(DeckComPorts, MissingAndNonTerminalPortsAreAbsent) {
    PtyPort pty;
    EXPECT_EQ(OpenComPort(1), nullptr);
    EXPECT_EQ(OpenComPort(0), nullptr);
    // The fallback name counts from zero, so port 16 becomes ttyS15. The path is only computed
    // here and no device is opened.
    EXPECT_EQ(ComPortDevice(16), "/dev/ttyS15") << "a port without a mapping";
    // The file exists, so this failure has to come from its not being a terminal, unlike COM1
    // above, whose path does not exist.
    const std::string plain = std::string(MERROW_TEST_OUTPUT_DIR) + "/deck/not-a-terminal";
    WriteFileText(plain, "x");
    std::string path = plain;
    int32_t length = 0;
    TiXmlConfig::AccessString(kConfigProcessStore, kComPortsKey, "COM5", path.data(), path.size() + 1, &length, 1);
    EXPECT_EQ(OpenComPort(5), nullptr);
}

TEST(DeckComPorts, ProbeFindsTheOnePort) {
    PtyPort pty;
    EXPECT_EQ(ComPortMask(), 0u);
    EXPECT_EQ(LastComPort(), 4);
    EXPECT_EQ(ProbeComPorts(-1), 0);
    // Port n is bit n - 1 of the mask: COM3 gives 1 << 2 = 0x4. Before the probe the mask was 0
    // while the last port already read 4.
    EXPECT_EQ(ComPortMask(), 0x4u);
    EXPECT_EQ(LastComPort(), 3);

    // The probe keeps its first result, so without this reset the call with 9 would change
    // nothing.
    ResetComPortProbeForTests();
    EXPECT_EQ(ProbeComPorts(9), 0);
    // Port 9 adds bit 8, 0x100, to the 0x4 of COM3. Had the later call with 12 probed again, bit
    // 11 would show.
    EXPECT_EQ(ComPortMask(), 0x104u) << "9 counts as present without opening";
    EXPECT_EQ(LastComPort(), 9);
    EXPECT_EQ(ProbeComPorts(12), 0);
    EXPECT_EQ(ComPortMask(), 0x104u) << "probed once";
}

TEST(DeckComPorts, ReadTimeOuts) {
    PtyPort pty;
    ComPort* port = OpenComPort(3);
    ASSERT_NE(port, nullptr);
    SetComPortTimeouts(port, 11, 11, 11, 2, 1);
    uint8_t buffer[16];
    // Starts at 99 so that the expected 0 must have been written by the read.
    uint32_t done = 99;

    // A silent line: the whole time, 11 + 16 x 11 ms, and success.
    uint64_t start = bkTimeUs();
    EXPECT_EQ(ReadComPort(port, buffer, 16, &done), 1);
    uint64_t elapsedMs = (bkTimeUs() - start) / 1000;
    EXPECT_EQ(done, 0u);
    EXPECT_GE(elapsedMs, 187u);
    EXPECT_LT(elapsedMs, 187u + 150u);

    // A few bytes: the read ends one interval after the last.
    const uint8_t few[] = {1, 2, 3};
    ASSERT_EQ(write(pty.master, few, sizeof few), 3);
    start = bkTimeUs();
    EXPECT_EQ(ReadComPort(port, buffer, 16, &done), 1);
    elapsedMs = (bkTimeUs() - start) / 1000;
    EXPECT_EQ(done, 3u);
    EXPECT_GE(elapsedMs, 11u);
    // The bound of 111 ms lies below the 187 ms of a full wait, so it tells a read ended by the
    // interval from one that ran out its total time.
    EXPECT_LT(elapsedMs, 11u + 100u);

    // Bytes that keep coming within the interval keep the read going. The
    // interval is wide here so that a busy machine's late feeder does not
    // end the read between bytes.
    SetComPortTimeouts(port, 100, 100, 100, 2, 1);
    std::thread feeder([&] {
        for (int i = 0; i < 4; ++i) {
            usleep(5000);
            const uint8_t b = uint8_t(i);
            (void)!write(pty.master, &b, 1);
        }
    });
    EXPECT_EQ(ReadComPort(port, buffer, 16, &done), 1);
    // Joined before the checks, since the feeder uses pty by reference and must be finished before
    // the pair is closed.
    feeder.join();
    EXPECT_EQ(done, 4u);
    CloseComPort(port);
}

TEST(DeckComPorts, ControlBytesPassUnchanged) {
    PtyPort pty;
    ComPort* port = OpenComPort(3);
    ASSERT_NE(port, nullptr);
    // Values a terminal in its default mode would act on or translate, such as interrupt, carriage
    // return, XON and XOFF, together with both extremes of a byte.
    const uint8_t bytes[] = {0x03, 0x0A, 0x0D, 0x11, 0x13, 0x7F, 0x00, 0xFF};

    ASSERT_EQ(write(pty.master, bytes, sizeof bytes), ssize_t(sizeof bytes));
    uint8_t in[16] = {};
    uint32_t done = 0;
    EXPECT_EQ(ReadComPort(port, in, sizeof bytes, &done), 1);
    ASSERT_EQ(done, sizeof bytes);
    EXPECT_EQ(std::memcmp(in, bytes, sizeof bytes), 0);

    EXPECT_EQ(WriteComPort(port, bytes, sizeof bytes, &done), 1);
    EXPECT_EQ(done, sizeof bytes);
    uint8_t out[16] = {};
    size_t got = 0;
    // The master may hand the bytes over in pieces, so they are collected until all have come,
    // with at most a second's wait for the next piece.
    while (got < sizeof bytes) {
        struct pollfd p = {pty.master, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 1000), 1);
        const ssize_t n = read(pty.master, out + got, sizeof out - got);
        ASSERT_GT(n, 0);
        got += size_t(n);
    }
    EXPECT_EQ(got, sizeof bytes);
    EXPECT_EQ(std::memcmp(out, bytes, sizeof bytes), 0);

    // Purging drops what waits unread: the three bytes waiting at the
    // port's end of the pair first.
    ASSERT_EQ(write(pty.master, bytes, 3), 3);
    int waiting = 0;
    // A write to the master may return before the bytes reach the slave's queue. Purging too early
    // would let them arrive afterwards, so this waits up to about a second for all three.
    for (int i = 0; i < 1000 && ioctl(pty.slave, FIONREAD, &waiting) == 0 && waiting < 3; ++i) usleep(1000);
    ASSERT_EQ(waiting, 3);
    PurgeComPortInput(port, 0, 0);
    SetComPortTimeouts(port, 0, 20, 0, 2, 1);
    EXPECT_EQ(ReadComPort(port, in, 3, &done), 1);
    EXPECT_EQ(done, 0u);
    CloseComPort(port);
}
