// Start-up, shutdown and idle cost of Merrow beside a bare Qt window, each
// started as a user starts it (posix_spawn, a fresh home) on a private
// Xvfb, 15 runs a side, interleaved. An X client of our own (xcb with
// DAMAGE) sees the first mapped top-level window that is not a splash and
// takes its first DamageNotify as the first paint; shutdown is timed from
// the WM_DELETE_WINDOW it sends to the process's exit; idle from
// /proc/<pid>/smaps_rollup and /proc/<pid>/stat.
//
//   bench_app_startup [<merrow> <bare window>]   (default: this build's)
//
// Aims: first paint median <= 1.0 s and <= 0.8 s above the bare window's;
// shutdown median <= 300 ms with the card held; idle with no card: PSS <=
// the bare window's + 80 MB and CPU over 10 s <= 1 % of a core; with one
// card, the PSS it adds at most 32 MB above the engine's frame pools.
#include "bench/app/support/displayprogram.h"
#include "bench/app/support/xwatcher.h"
#include "tests/support/xserver.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using benchx::Clock;
using benchx::msSince;
using XClient = benchx::XWatcher;
using benchx::median;
using benchx::waitExit;

struct Program {
    std::string path;
    std::string cards;  // MERROW_SIM_CARDS; empty: unset
};

pid_t spawn(const Program& p, const std::string& home, const std::string& display, const std::string& authority) {
    benchx::DisplayProgram program{p.path, {}, {}};
    if (p.cards.empty()) {
        program.arguments.push_back("--show");
    } else {
        program.environment.push_back("MERROW_SIM_CARDS=" + p.cards);
    }
    return benchx::spawnOnDisplay(program, home, display, authority);
}

std::string freshHome() {
    char folder[] = "/tmp/merrow-startup-XXXXXX";
    return mkdtemp(folder) ? std::string(folder) : std::string();
}

void removeTree(const std::string& folder) {
    const std::string command = "rm -rf '" + folder + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", folder.c_str());
}

long long pssKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    long long value = 0;
    while (in >> key) {
        if (key == "Pss:") {
            in >> value;
            return value;
        }
        in.ignore(1 << 20, '\n');
    }
    return -1;
}

double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14) utime = std::stoull(f);
        if (i == 15) stime = std::stoull(f);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

struct RunResult {
    double paintMs = -1;
    double shutdownMs = -1;
};

RunResult startAndClose(XClient& x, const Program& p, const testsupport::PrivateXServer& server) {
    RunResult r;
    const std::string home = freshHome();
    x.drain();
    const Clock::time_point start = Clock::now();
    const pid_t pid = spawn(p, home, server.name(), server.authority());
    if (!pid) return r;
    const xcb_window_t window = x.waitFirstPaint(start, 30000, &r.paintMs);
    if (window) {
        // Settled before the close is timed.
        usleep(500000);
        const Clock::time_point closing = Clock::now();
        x.sendDelete(window);
        r.shutdownMs = waitExit(pid, closing, 30000);
    } else {
        r.paintMs = -1;
        waitExit(pid, Clock::now(), 0);
    }
    removeTree(home);
    return r;
}

struct Idle {
    long long pssKb = -1;
    double cpuPercent = -1;
};

Idle idle(XClient& x, const Program& p, const testsupport::PrivateXServer& server) {
    Idle result;
    const std::string home = freshHome();
    x.drain();
    const Clock::time_point start = Clock::now();
    const pid_t pid = spawn(p, home, server.name(), server.authority());
    double paint = 0;
    const xcb_window_t window = pid ? x.waitFirstPaint(start, 30000, &paint) : 0;
    if (window) {
        sleep(5);
        result.pssKb = pssKb(pid);
        const double before = cpuSeconds(pid);
        sleep(10);
        result.cpuPercent = 100.0 * (cpuSeconds(pid) - before) / 10.0;
        x.sendDelete(window);
        waitExit(pid, Clock::now(), 30000);
    } else if (pid) {
        waitExit(pid, Clock::now(), 0);
    }
    removeTree(home);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 1 && argc != 3) {
        std::fprintf(stderr, "usage: %s [<merrow> <bare window>]\n", argv[0]);
        return 2;
    }
    const std::string merrowPath = argc == 3 ? argv[1] : MERROW_BINARY_DIR "/merrow";
    const std::string barePath = argc == 3 ? argv[2] : MERROW_BARE_WINDOW;
    const testsupport::PrivateXServer server("1920x1080x24");
    if (!server.ok()) {
        std::fprintf(stderr, "no private X server (Xvfb)\n");
        return 1;
    }
    // The server takes only clients holding its cookie.
    setenv("XAUTHORITY", server.authority().c_str(), 1);
    XClient x(server.name());
    if (!x.ok()) {
        std::fprintf(stderr, "no X connection with DAMAGE\n");
        return 1;
    }
    const Program merrow{merrowPath, "heron"};
    const Program bare{barePath, ""};
    constexpr int kRuns = 15;
    std::vector<double> paintM, paintB, closeM, closeB;
    for (int i = 0; i < kRuns; ++i) {
        for (int side = 0; side < 2; ++side) {
            // Interleaved, alternating which goes first.
            const bool merrowSide = (side == 0) == (i % 2 == 0);
            const RunResult r = startAndClose(x, merrowSide ? merrow : bare, server);
            if (r.paintMs < 0 || r.shutdownMs < 0) {
                std::fprintf(stderr, "run %d of %s failed (paint %.1f, close %.1f)\n", i,
                             merrowSide ? "merrow" : "bare window", r.paintMs, r.shutdownMs);
                continue;
            }
            (merrowSide ? paintM : paintB).push_back(r.paintMs);
            (merrowSide ? closeM : closeB).push_back(r.shutdownMs);
        }
    }
    const double pm = median(paintM), pb = median(paintB);
    std::printf("first paint, one card:    merrow %7.1f ms   bare window %7.1f ms   above %7.1f ms   (aim <= 1000, <= 800 above)  %s\n",
                pm, pb, pm - pb, pm <= 1000 && pm - pb <= 800 ? "met" : "MISSED");
    std::printf("shutdown, card held:      merrow %7.1f ms   bare window %7.1f ms   (aim <= 300)  %s\n",
                median(closeM), median(closeB), median(closeM) <= 300 ? "met" : "MISSED");

    const Idle bareIdle = idle(x, bare, server);
    const Idle noCard = idle(x, Program{merrowPath, "none"}, server);
    const Idle oneCard = idle(x, Program{merrowPath, "heron"}, server);
    std::printf("idle PSS, no card:        merrow %7.1f MB   bare window %7.1f MB   above %7.1f MB   (aim <= 80 above)  %s\n",
                noCard.pssKb / 1024.0, bareIdle.pssKb / 1024.0, (noCard.pssKb - bareIdle.pssKb) / 1024.0,
                noCard.pssKb - bareIdle.pssKb <= 80 * 1024 ? "met" : "MISSED");
    std::printf("idle CPU over 10 s:       merrow %7.2f %% (no card) %7.2f %% (one card)   bare window %7.2f %%   (aim <= 1 %%, no card)  %s\n",
                noCard.cpuPercent, oneCard.cpuPercent, bareIdle.cpuPercent, noCard.cpuPercent <= 1.0 ? "met" : "MISSED");
    // The capture engine's pools at 1080i 2vuy: 10 + 8 + 8 + 8 frames of
    // 1920 x 1080 x 2 bytes.
    const double framePoolsMb = 34.0 * 1920 * 1080 * 2 / (1024.0 * 1024.0);
    std::printf("idle PSS added by a card: %7.1f MB   beside the engine's frame pools %7.1f MB   (aim <= pools + 32)  %s\n",
                (oneCard.pssKb - noCard.pssKb) / 1024.0, framePoolsMb,
                (oneCard.pssKb - noCard.pssKb) / 1024.0 <= framePoolsMb + 32 ? "met" : "MISSED");
    return 0;
}
