// An X client of the benchmark's own on the private X server, watching what
// a person sees and acting as a person does: windows mapped (substructure
// notifications on the root), their paints (DAMAGE, with the rectangle each
// paint touched), pixels read back (GetImage), the keyboard focus given and
// keys and clicks sent as the server's own input (XTEST's FakeInput, the
// request xdotool sends). Input and paints pass through the same server as
// the program's, so a time from a key sent here to a paint seen here is the
// time a person waits, less the screen's own refresh.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace benchx {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start);
// The median of the figures, and the value below which the fraction p of
// them lie (nearest rank); 0 for none.
double median(std::vector<double> figures);
double percentile(std::vector<double> figures, double p);

// A rectangle in a window's own coordinates.
struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool intersects(const Rect& other) const {
        return x < other.x + other.width && other.x < x + width && y < other.y + other.height &&
               other.y < y + height;
    }
};

// One paint the server reported: when it arrived here, the window and the
// rectangle it touched.
struct Damage {
    Clock::time_point when;
    xcb_window_t window = 0;
    Rect area;
};

class XWatcher {
public:
    explicit XWatcher(const std::string& display);
    ~XWatcher();
    XWatcher(const XWatcher&) = delete;
    XWatcher& operator=(const XWatcher&) = delete;

    // False when the connection, DAMAGE or XTEST is missing.
    bool ok() const { return m_ok; }

    // Waits for the first mapped top-level window that is not a splash and
    // its first paint; the window, or 0 after timeoutMs.
    xcb_window_t waitFirstPaint(Clock::time_point start, double timeoutMs, double* paintMs);

    // Every paint of the window is reported by nextDamage from here on.
    void watch(xcb_window_t window);
    void unwatch(xcb_window_t window);
    // The next paint of a watched window; false when none came before the
    // deadline. Other events are dropped.
    bool nextDamage(Clock::time_point deadline, Damage* damage);
    // Waits until no paint touching area (all of the window when area is
    // empty) came for quietMs; false after timeoutMs.
    bool waitQuiet(xcb_window_t window, const Rect& area, double quietMs, double timeoutMs);
    // Drops every event received so far.
    void drain();

    // The window's pixels in area (32 bits each, as the server keeps them);
    // empty when the server refused.
    std::vector<uint8_t> pixels(xcb_window_t window, const Rect& area);

    // The keyboard focus to the window, as a window manager gives it.
    void focus(xcb_window_t window);
    // A key pressed and released by its X keysym (0xff1b Escape, 0x20
    // space, 0x31 "1"), with Control held when control; false when no key
    // of the keyboard makes the keysym. The request is flushed before the
    // call returns; *sent is the time just before the key's press went out.
    bool key(uint32_t keysym, bool control = false, Clock::time_point* sent = nullptr);
    // Text made only of characters whose keysym is their code (lower-case
    // letters, digits, '_').
    bool type(const std::string& text);
    // The pointer to a point on the screen and a left click there.
    void click(int x, int y);

    // WM_DELETE_WINDOW to the window, as a window manager's close.
    void sendDelete(xcb_window_t window);

private:
    xcb_atom_t atom(const char* name);
    bool isSplash(xcb_window_t window);
    uint8_t keycodeOf(uint32_t keysym);
    void fakeInput(uint8_t type, uint8_t detail, int16_t x = 0, int16_t y = 0);

    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_root = 0;
    uint8_t m_damageEvent = 0;
    xcb_atom_t m_type = 0, m_splash = 0, m_protocols = 0, m_delete = 0;
    std::vector<std::pair<xcb_window_t, uint32_t>> m_damages;  // window, damage object
    uint8_t m_minKeycode = 0;
    int m_keysymsPerKeycode = 0;
    std::vector<uint32_t> m_keysyms;
    bool m_ok = false;
};

}  // namespace benchx
