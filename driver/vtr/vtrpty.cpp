/*
 * Moves the deck's bytes through a terminal descriptor. ServeMaster, Create and ServeTerminal each
 * close what was open, prepare a descriptor and have Begin make it non-blocking and start the
 * wire's thread. That thread polls it through HostFd and writes replies through ToHost, so Close
 * stops the thread before it closes any descriptor.
 */
#include "driver/vtr/vtrpty.h"

#include "driver/vtr/vtrdeck.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

bool MakeRaw(int fd, bool line) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return false;
    cfmakeraw(&t);
    if (line) {
        // 38400 8O1: what the deck's side of a 9-pin line runs.
        t.c_cflag &= ~(CSIZE | CSTOPB);
        t.c_cflag |= CS8 | PARENB | PARODD | CLOCAL | CREAD;
        cfsetispeed(&t, B38400);
        cfsetospeed(&t, B38400);
    }
    // With both zero, a read returns at once with whatever is there, even nothing.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

}  // namespace

VtrPty::VtrPty(VtrDeck& deck) : VtrWire(deck) { deck.UseClock([this] { return Now(); }); }

VtrPty::~VtrPty() { Close(); }

// On failure Close closes fd only if it is owned; a caller that passed false still has it to
// close.
bool VtrPty::Begin(int fd, bool owned) {
    m_fd = fd;
    m_owned = owned;
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        Close();
        return false;
    }
    StartThread();
    return true;
}

bool VtrPty::ServeMaster(int master) {
    Close();
    char name[256];
    if (ptsname_r(master, name, sizeof name) != 0) return false;
    m_slavePath = name;
    m_keptSlave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_keptSlave < 0 || !MakeRaw(m_keptSlave, false)) {
        Close();
        return false;
    }
    return Begin(master, false);
}

bool VtrPty::Create(const std::string& link) {
    Close();
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return false;
    // ServeMaster leaves the master unowned, so after a failure in it this close is the only one;
    // ownership is taken below, once it has succeeded.
    if (grantpt(master) != 0 || unlockpt(master) != 0 || !ServeMaster(master)) {
        close(master);
        return false;
    }
    m_owned = true;
    unlink(link.c_str());
    if (symlink(m_slavePath.c_str(), link.c_str()) != 0) {
        Close();
        return false;
    }
    m_link = link;
    return true;
}

bool VtrPty::ServeTerminal(const std::string& device) {
    Close();
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    if (!MakeRaw(fd, true)) {
        close(fd);
        return false;
    }
    m_slavePath = device;
    return Begin(fd, true);
}

void VtrPty::Close() {
    StopThread();
    if (m_owned && m_fd >= 0) close(m_fd);
    m_fd = -1;
    m_owned = false;
    if (m_keptSlave >= 0) close(m_keptSlave);
    m_keptSlave = -1;
    if (!m_link.empty()) unlink(m_link.c_str());
    m_link.clear();
}

void VtrPty::ToHost(const uint8_t* bytes, size_t count) {
    size_t done = 0;
    while (done < count) {
        // A non-blocking write may take only part: with 4 of 10 bytes taken, the next turn offers
        // the other 6.
        const ssize_t n = write(m_fd, bytes + done, count - done);
        if (n > 0) {
            done += size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // Nobody drains the terminal: the bytes are lost, as on a wire.
            return;
        }
    }
}
