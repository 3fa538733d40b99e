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
#include "tests/support/xserver.h"

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

class XClient {
public:
    explicit XClient(const std::string& display) {
        m_c = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(m_c)) return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_c, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_damage_query_version_reply_t* v =
            xcb_damage_query_version_reply(m_c, xcb_damage_query_version(m_c, 1, 1), nullptr);
        free(v);
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(m_c, &xcb_damage_id);
        if (!ext || !ext->present) return;
        m_damageEvent = ext->first_event;
        m_type = atom("_NET_WM_WINDOW_TYPE");
        m_splash = atom("_NET_WM_WINDOW_TYPE_SPLASH");
        m_protocols = atom("WM_PROTOCOLS");
        m_delete = atom("WM_DELETE_WINDOW");
        xcb_flush(m_c);
        m_ok = true;
    }
    ~XClient() {
        if (m_c) xcb_disconnect(m_c);
    }
    bool ok() const { return m_ok; }

    // Waits for the first mapped top-level window that is not a splash and
    // its first paint; the window, or 0 after timeoutMs.
    xcb_window_t waitFirstPaint(Clock::time_point start, double timeoutMs, double* paintMs) {
        xcb_window_t target = 0;
        xcb_damage_damage_t damage = 0;
        while (msSince(start) < timeoutMs) {
            xcb_generic_event_t* e = xcb_poll_for_event(m_c);
            if (!e) {
                usleep(200);
                continue;
            }
            const uint8_t type = e->response_type & 0x7F;
            if (type == XCB_MAP_NOTIFY && !target) {
                auto* map = reinterpret_cast<xcb_map_notify_event_t*>(e);
                if (!map->override_redirect && !isSplash(map->window)) {
                    target = map->window;
                    damage = xcb_generate_id(m_c);
                    xcb_damage_create(m_c, damage, target, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                    xcb_flush(m_c);
                }
            } else if (type == m_damageEvent + XCB_DAMAGE_NOTIFY && target) {
                *paintMs = msSince(start);
                free(e);
                xcb_damage_destroy(m_c, damage);
                xcb_flush(m_c);
                return target;
            }
            free(e);
        }
        return 0;
    }

    void sendDelete(xcb_window_t window) {
        xcb_client_message_event_t m = {};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = window;
        m.type = m_protocols;
        m.data.data32[0] = m_delete;
        m.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
        xcb_flush(m_c);
    }
    void drain() {
        while (xcb_generic_event_t* e = xcb_poll_for_event(m_c)) free(e);
    }

private:
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : 0;
        free(r);
        return a;
    }
    bool isSplash(xcb_window_t window) {
        xcb_get_property_reply_t* r =
            xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, window, m_type, XCB_ATOM_ATOM, 0, 8), nullptr);
        bool splash = false;
        if (r) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
            const int n = xcb_get_property_value_length(r) / 4;
            for (int i = 0; i < n; ++i) splash |= atoms[i] == m_splash;
            free(r);
        }
        return splash;
    }

    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_root = 0;
    uint8_t m_damageEvent = 0;
    xcb_atom_t m_type = 0, m_splash = 0, m_protocols = 0, m_delete = 0;
    bool m_ok = false;
};

struct Program {
    std::string path;
    std::string cards;  // MERROW_SIM_CARDS; empty: unset
};

pid_t spawn(const Program& p, const std::string& home, const std::string& display, const std::string& authority) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string s = *e;
        if (s.rfind("HOME=", 0) == 0 || s.rfind("XDG_", 0) == 0 || s.rfind("DISPLAY=", 0) == 0 ||
            s.rfind("XAUTHORITY=", 0) == 0 || s.rfind("MERROW_SIM_", 0) == 0 || s.rfind("QT_QPA_", 0) == 0)
            continue;
        env.push_back(s);
    }
    env.push_back("HOME=" + home);
    env.push_back("XDG_CONFIG_HOME=" + home + "/.config");
    env.push_back("XDG_DATA_HOME=" + home + "/.local/share");
    env.push_back("XDG_RUNTIME_DIR=" + home);
    env.push_back("DISPLAY=" + display);
    env.push_back("XAUTHORITY=" + authority);
    env.push_back("QT_QPA_PLATFORM=xcb");
    if (!p.cards.empty()) env.push_back("MERROW_SIM_CARDS=" + p.cards);
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string path = p.path;
    std::string show = "--show";
    char* argv[] = {path.data(), p.cards.empty() ? show.data() : nullptr, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data()) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

std::string freshHome() {
    char folder[] = "/tmp/merrow-startup-XXXXXX";
    return mkdtemp(folder) ? std::string(folder) : std::string();
}

void removeTree(const std::string& folder) {
    const std::string command = "rm -rf '" + folder + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", folder.c_str());
}

// Waits for the process; ms until it ended, -1 after timeoutMs (then killed).
double waitExit(pid_t pid, Clock::time_point start, double timeoutMs) {
    while (msSince(start) < timeoutMs) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return msSince(start);
        usleep(500);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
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
