/*
 * Drives serial ports through termios, with timeouts made of a total time and a gap between bytes.
 * Opening finds the device, takes it, sets raw mode at 38400 baud with odd parity and stores
 * default timeouts; reads and writes then work against deadlines on a non-blocking descriptor. The
 * caller owns the ComPort from OpenComPort until CloseComPort deletes it, and nothing locks it in
 * between. The probe opens and closes the ports in turn and keeps its result for the whole
 * process.
 */
#include "deck/comport.h"

#include "deck/bkos.h"
#include "deck/tixmlconfig.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

struct ComPort {
    int fd = -1;
    // Times are in milliseconds. This one limits the silence after a byte has arrived; 0 sets no
    // such limit.
    uint32_t readInterval = 0;
    // A transfer may take the constant plus the multiplier for each byte asked for; if that comes
    // to 0 it waits without end.
    uint32_t readConstant = 0;
    uint32_t readMultiplier = 0;
    uint32_t writeConstant = 0;
    uint32_t writeMultiplier = 0;
};

namespace {

// Bit 0 stands for COM1. A value other than 0 also tells ProbeComPorts that its work is done.
std::atomic<uint32_t> s_mask{0};
std::atomic<int> s_lastPort{kComPortLastExclusive};

struct Baud {
    int rate;
    speed_t code;
};
const Baud kBauds[] = {
    {1200, B1200},   {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},
    {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
};

const tcflag_t kDataBits[] = {CS5, CS6, CS7, CS8};

// Waits for the descriptor until the deadline (microseconds of bkTimeUs;
// 0 waits without end); true when it is ready.
bool WaitReady(int fd, short events, uint64_t deadlineUs) {
    for (;;) {
        struct timespec wait = {};
        struct timespec* timeout = nullptr;
        if (deadlineUs != 0) {
            // The time left is worked out afresh on each pass, so a signal that interrupts the
            // wait does not lengthen it.
            const uint64_t now = bkTimeUs();
            if (now >= deadlineUs) {
                return false;
            }
            const uint64_t left = deadlineUs - now;
            wait.tv_sec = time_t(left / 1000000u);
            wait.tv_nsec = long(left % 1000000u) * 1000L;
            timeout = &wait;
        }
        struct pollfd p = {fd, events, 0};
        const int rc = ppoll(&p, 1, timeout, nullptr);
        if (rc > 0) {
            return true;
        }
        if (rc == 0) {
            return false;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

// Unix 98 pseudo-terminal slaves have majors 136 to 143.
bool IsPseudoTerminal(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143;
}

}  // namespace

std::string ComPortDevice(int number) {
    char name[16];
    std::snprintf(name, sizeof name, "COM%d", number);
    char path[kConfigMaxText + 1] = "";
    int32_t length = 0;
    if (TiXmlConfig::AccessString(kConfigProcessStore, kComPortsKey, name, path, sizeof path, &length, 0) == 0 &&
        path[0] != '\0') {
        return path;
    }
    // Without a configured path COM1 is ttyS0, so the number goes down by one.
    return "/dev/ttyS" + std::to_string(number - 1);
}

ComPort* OpenComPort(int number) {
    if (number < 1 || number > 99) {
        return nullptr;
    }
    const std::string device = ComPortDevice(number);
    // O_NONBLOCK keeps the open from waiting for a carrier and lets reads and writes return at
    // once, on which the deadlines depend. O_NOCTTY keeps the line from becoming the controlling
    // terminal.
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    // Something that is no terminal is turned away, and so is a port in the exclusive range that
    // cannot be claimed.
    if (!isatty(fd) || (number <= kComPortLastExclusive && ioctl(fd, TIOCEXCL) != 0)) {
        close(fd);
        return nullptr;
    }
    auto* port = new ComPort;
    port->fd = fd;
    if (SetComPortSettings(port, 38400, 8, kComParityOdd, 1) != 0) {
        CloseComPort(port);
        return nullptr;
    }
    PurgeComPortInput(port, 0, 0);
    // A ten-byte read may thus take 250 + 10 * 11 = 360 ms, or end 11 ms after the last byte came;
    // a ten-byte write gets 12 ms.
    SetComPortTimeouts(port, 11, 250, 11, 2, 1);
    // A pseudo-terminal has no modem lines and refuses this; a real port
    // raises them.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd, TIOCMBIS, &lines);
    return port;
}

int ComPortTermios(struct termios* t, int baud, int dataBits, int parity, int stopBits) {
    speed_t speed = 0;
    for (const Baud& b : kBauds) {
        if (b.rate == baud) {
            speed = b.code;
        }
    }
    // Checked before anything is changed, so a refused setting leaves the caller's structure as it
    // was.
    if (speed == 0 || dataBits < 5 || dataBits > 8) {
        return -1;
    }
    // The data is binary: left on, these would swallow 0x11 and 0x13 as flow control, turn 0x0D
    // into 0x0A or cut off bit 7.
    t->c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | IGNPAR);
    t->c_oflag &= ~tcflag_t(OPOST);
    t->c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t->c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    t->c_cflag |= kDataBits[dataBits - 5] | CLOCAL | CREAD;
    if (parity != kComParityNone) {
        t->c_cflag |= PARENB | (parity == kComParityEven ? 0 : PARODD);
        // With IGNPAR and PARMRK off, a byte that fails the parity check is read as 0 instead of
        // vanishing.
        t->c_iflag |= INPCK;
    } else {
        t->c_iflag &= ~tcflag_t(INPCK);
    }
    if (stopBits == 2) {
        t->c_cflag |= CSTOPB;
    }
    // read returns whatever is there without waiting; the timing is left to ReadComPort.
    t->c_cc[VMIN] = 0;
    t->c_cc[VTIME] = 0;
    cfsetispeed(t, speed);
    cfsetospeed(t, speed);
    return 0;
}

int SetComPortSettings(ComPort* port, int baud, int dataBits, int parity, int stopBits) {
    if (port == nullptr) {
        return -1;
    }
    struct termios t;
    if (tcgetattr(port->fd, &t) != 0 || ComPortTermios(&t, baud, dataBits, parity, stopBits) != 0) {
        return -1;
    }
    if (tcsetattr(port->fd, TCSANOW, &t) == 0) {
        return 0;
    }
    // A pseudo-terminal standing in for the port pins parity off and 8 data
    // bits; the C library reports that as a failure after applying the rest.
    struct termios applied;
    const tcflag_t pinned = PARENB | CSIZE;
    // errno has to be looked at first, as the calls after it may change it.
    if (errno != EINVAL || !IsPseudoTerminal(port->fd) || tcgetattr(port->fd, &applied) != 0) {
        return -1;
    }
    const bool rest = (applied.c_cflag & ~pinned) == (t.c_cflag & ~pinned) && applied.c_iflag == t.c_iflag &&
                      applied.c_oflag == t.c_oflag && applied.c_lflag == t.c_lflag;
    return rest ? 0 : -1;
}

int SetComPortTimeouts(ComPort* port, uint32_t readInterval, uint32_t readConstant, uint32_t readMultiplier,
                       uint32_t writeConstant, uint32_t writeMultiplier) {
    if (port == nullptr) {
        return -1;
    }
    // Only stored here; the next read or write works out its deadline from them.
    port->readInterval = readInterval;
    port->readConstant = readConstant;
    port->readMultiplier = readMultiplier;
    port->writeConstant = writeConstant;
    port->writeMultiplier = writeMultiplier;
    return 0;
}

int PurgeComPortInput(ComPort* port, uint32_t /*flags*/, uint32_t /*moreFlags*/) {
    if (port == nullptr) {
        return -1;
    }
    // Drops bytes received but not yet read; output still waiting goes on.
    tcflush(port->fd, TCIFLUSH);
    return 0;
}

// A timeout also answers 1, with fewer bytes in done, so the caller has to compare done with
// count. 0 means bad arguments or a failed read.
int ReadComPort(ComPort* port, void* buffer, uint32_t count, uint32_t* done) {
    if (done) {
        *done = 0;
    }
    if (port == nullptr || (buffer == nullptr && count > 0)) {
        return 0;
    }
    const uint64_t totalMs = uint64_t(port->readMultiplier) * count + port->readConstant;
    const uint64_t start = bkTimeUs();
    const uint64_t totalDeadline = totalMs ? start + totalMs * 1000 : 0;
    uint32_t got = 0;
    while (got < count) {
        uint64_t deadline = totalDeadline;
        // The gap limit starts with the first byte, so a slow reply has the total time to begin.
        // It is renewed on each pass but can only shorten the total.
        if (got > 0 && port->readInterval) {
            const uint64_t intervalDeadline = bkTimeUs() + uint64_t(port->readInterval) * 1000;
            if (deadline == 0 || intervalDeadline < deadline) {
                deadline = intervalDeadline;
            }
        }
        if (!WaitReady(port->fd, POLLIN, deadline)) {
            break;
        }
        const ssize_t n = read(port->fd, static_cast<uint8_t*>(buffer) + got, count - got);
        if (n > 0) {
            got += uint32_t(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            if (done) {
                *done = got;
            }
            return 0;
        }
    }
    if (done) {
        *done = got;
    }
    return 1;
}

int WriteComPort(ComPort* port, const void* buffer, uint32_t count, uint32_t* done) {
    if (done) {
        *done = 0;
    }
    if (port == nullptr || (buffer == nullptr && count > 0)) {
        return 0;
    }
    const uint64_t totalMs = uint64_t(port->writeMultiplier) * count + port->writeConstant;
    const uint64_t deadline = totalMs ? bkTimeUs() + totalMs * 1000 : 0;
    uint32_t sent = 0;
    while (sent < count) {
        // Writing is tried before waiting, so the deadline matters only once the driver takes no
        // more. done counts bytes the driver has accepted, not bytes already sent down the line.
        const ssize_t n = write(port->fd, static_cast<const uint8_t*>(buffer) + sent, count - sent);
        if (n > 0) {
            sent += uint32_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            break;
        }
        if (!WaitReady(port->fd, POLLOUT, deadline)) {
            break;
        }
    }
    if (done) {
        *done = sent;
    }
    return sent == count ? 1 : 0;
}

int CloseComPort(ComPort* port) {
    if (port) {
        // Exclusive use ends with the handle, as it does for the port this
        // stands for, even while another descriptor keeps the device open.
        ioctl(port->fd, TIOCNXCL);
        close(port->fd);
        delete port;
    }
    return 0;
}

int ProbeComPorts(int extra) {
    // A probe that found nothing leaves the mask at 0, so the next call looks again.
    if (s_mask.load() != 0) {
        return 0;
    }
    uint32_t mask = 0;
    int last = s_lastPort.load();
    for (int n = 1; n <= kComPortCount; ++n) {
        ComPort* port = OpenComPort(n);
        if (port) {
            CloseComPort(port);
        }
        // The extra port is listed even if it could not be opened, for instance because it is in
        // use.
        if (port || n == extra) {
            mask |= 1u << (n - 1);
            last = n;
        }
    }
    // Stored before the mask, so a thread that sees the new mask also sees the last port that
    // belongs to it.
    s_lastPort.store(last);
    s_mask.store(mask);
    return 0;
}

uint32_t ComPortMask() { return s_mask.load(); }
int LastComPort() { return s_lastPort.load(); }

void ResetComPortProbeForTests() {
    s_mask.store(0);
    s_lastPort.store(kComPortLastExclusive);
}
