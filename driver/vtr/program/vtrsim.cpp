// vtrsim: a simulated 9-pin deck on a pseudo-terminal or a real terminal,
// for runs by hand.
//
//   vtrsim --pty <link>      make a pseudo-terminal, its slave linked at <link>
//   vtrsim --tty <device>    serve a terminal (socat's pty, an RS-422 adapter)
//   [--format 23.976|24|25|29.97|29.97df|30] [--device-type 0x2025] [--log]
//
// --log prints every packet received (time of its first byte) and every
// reply: when it was due and when its first byte went out.
//
// Runs until SIGINT or SIGTERM.
#include "driver/vtr/vtrdeck.h"
#include "driver/vtr/vtrpty.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

bool ParseFormat(const std::string& text, VtrFormat* format) {
    static const struct {
        const char* name;
        VtrFormat format;
    } kNames[] = {{"23.976", VtrFormat::k23976}, {"24", VtrFormat::k24},       {"25", VtrFormat::k25},
                  {"29.97", VtrFormat::k2997},   {"29.97df", VtrFormat::k2997Drop}, {"30", VtrFormat::k30}};
    for (const auto& n : kNames) {
        if (text == n.name) {
            *format = n.format;
            return true;
        }
    }
    return false;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: vtrsim (--pty <link> | --tty <device>) [--format 23.976|24|25|29.97|29.97df|30]\n"
                 "              [--device-type <word>] [--log]\n");
    return 2;
}

// Prints the entries from `from` on and answers where it stopped: at a
// reply whose bytes have not gone out yet, unless `all`.
size_t PrintLog(const std::vector<VtrLogEntry>& log, size_t from, bool all) {
    size_t i = from;
    for (; i < log.size(); ++i) {
        const VtrLogEntry& e = log[i];
        const bool waiting = !e.received && !e.bytes.empty() && e.sent == 0;
        if (waiting && !all) break;
        std::printf("%.6f %s", double(e.first) / 1e9, e.received ? "RX" : "TX");
        for (uint8_t b : e.bytes) std::printf(" %02X", b);
        if (!e.fault.empty()) std::printf(" (%s)", e.fault.c_str());
        // A reply shows when it was due (first) and when it went out, so a
        // late one stands out.
        if (!e.received && e.sent != 0) {
            std::printf(" sent %.6f (+%.3f ms)", double(e.sent) / 1e9, double(e.sent - e.first) / 1e6);
        }
        std::printf("\n");
    }
    std::fflush(stdout);
    return i;
}

}  // namespace

int main(int argc, char** argv) {
    std::string pty, tty;
    VtrTapeConfig tape;
    long deviceType = -1;
    bool log = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--pty" && hasValue) {
            pty = argv[++i];
        } else if (arg == "--tty" && hasValue) {
            tty = argv[++i];
        } else if (arg == "--format" && hasValue) {
            if (!ParseFormat(argv[++i], &tape.format)) return Usage();
        } else if (arg == "--device-type" && hasValue) {
            char* end = nullptr;
            deviceType = std::strtol(argv[++i], &end, 0);
            if (*end != '\0' || deviceType < 0 || deviceType > 0xFFFF) return Usage();
        } else if (arg == "--log") {
            log = true;
        } else {
            return Usage();
        }
    }
    if (pty.empty() == tty.empty()) return Usage();

    VtrDeck deck;
    if (deviceType >= 0) deck.SetDeviceType(uint16_t(deviceType));
    VtrPty port(deck);
    deck.InsertTape(tape);
    const bool served = pty.empty() ? port.ServeTerminal(tty) : port.Create(pty);
    if (!served) {
        std::fprintf(stderr, "vtrsim: cannot serve %s: %s\n", pty.empty() ? tty.c_str() : pty.c_str(),
                     std::strerror(errno));
        return 1;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::fprintf(stderr, "vtrsim: serving %s (%s)\n", port.SlavePath().c_str(), VtrFormatName(tape.format));
    size_t printed = 0;
    while (!g_stop) {
        usleep(50000);
        if (log) printed = PrintLog(deck.CommandLog(), printed, false);
    }
    port.Close();
    if (log) PrintLog(deck.CommandLog(), printed, true);
    return 0;
}
