/*
 * Watches and drives another program's windows over one xcb connection. The constructor selects
 * map notifications on the root, prepares DAMAGE and XTEST, and copies the keyboard map; m_ok
 * turns true only at its end. The waiting methods and drain take events from one shared queue, so
 * whatever one of them discards is gone for the others. A window has to be passed to watch before
 * nextDamage or waitQuiet can see its paints. Keys and clicks go through fakeInput, which only
 * queues a request, so its callers flush.
 */
#include "bench/app/support/xwatcher.h"

#include <xcb/damage.h>
#include <xcb/xcbext.h>

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace benchx {

namespace {

// XTEST's FakeInput as the protocol lays it out; the library that would
// declare it is not part of the build's dependencies, and this is the one
// request the benchmarks send.
xcb_extension_t g_xtest = {"XTEST", 0};
constexpr uint8_t kFakeInput = 2;
// Member order and sizes are the wire layout, so the padding is spelled out: 4 + 4 + 4 + 4 + 8 + 4
// + 8 = 36 bytes.
struct FakeInputRequest {
    uint8_t major = 0;
    uint8_t minor = 0;
    uint16_t length = 0;
    uint8_t type = 0;
    uint8_t detail = 0;
    uint8_t pad0[2] = {};
    uint32_t time = 0;
    uint32_t root = 0;
    uint8_t pad1[8] = {};
    int16_t rootX = 0;
    int16_t rootY = 0;
    uint8_t pad2[7] = {};
    uint8_t deviceId = 0;
};
static_assert(sizeof(FakeInputRequest) == 36, "XTEST FakeInput is 9 words");

constexpr uint32_t kControlL = 0xffe3;

}  // namespace

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Works on its own copy, which it may sort. An even count averages the middle pair: 1, 2, 3, 4
// gives 2.5.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// With five values and p = 0.5 the rank is ceil(2.5) = 3, the third smallest. The clamp keeps p =
// 0 on the first value and the rank within the vector.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t rank = size_t(std::ceil(p * double(v.size())));
    return v[std::min(v.size(), std::max<size_t>(rank, 1)) - 1];
}

XWatcher::XWatcher(const std::string& display) {
    m_c = xcb_connect(display.c_str(), nullptr);
    // xcb_connect returns an object even when it fails, so the destructor still has to disconnect
    // it.
    if (xcb_connection_has_error(m_c)) return;
    const xcb_setup_t* setup = xcb_get_setup(m_c);
    m_root = xcb_setup_roots_iterator(setup).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_c, m_root, XCB_CW_EVENT_MASK, &mask);
    // DAMAGE expects the version exchange before its other requests. Only the exchange matters, so
    // the reply is freed unread.
    free(xcb_damage_query_version_reply(m_c, xcb_damage_query_version(m_c, 1, 1), nullptr));
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(m_c, &xcb_damage_id);
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(m_c, &g_xtest);
    if (!damage || !damage->present || !xtest || !xtest->present) return;
    // The server assigns extension event numbers at run time, so damage events are recognised by
    // this base plus XCB_DAMAGE_NOTIFY.
    m_damageEvent = damage->first_event;
    m_type = atom("_NET_WM_WINDOW_TYPE");
    m_splash = atom("_NET_WM_WINDOW_TYPE_SPLASH");
    m_protocols = atom("WM_PROTOCOLS");
    m_delete = atom("WM_DELETE_WINDOW");

    m_minKeycode = setup->min_keycode;
    // X keycodes start at 8 at the lowest, so the count is at most 248 and fits a byte.
    const uint8_t count = uint8_t(setup->max_keycode - setup->min_keycode + 1);
    xcb_get_keyboard_mapping_reply_t* map =
        xcb_get_keyboard_mapping_reply(m_c, xcb_get_keyboard_mapping(m_c, m_minKeycode, count), nullptr);
    if (!map) return;
    m_keysymsPerKeycode = map->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    // The keysyms lie inside the reply, so they are copied before it is freed.
    m_keysyms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(map));
    free(map);
    xcb_flush(m_c);
    m_ok = true;
}

XWatcher::~XWatcher() {
    if (m_c) xcb_disconnect(m_c);
}

// Settles on the first suitable window mapped and ignores later ones. The damage object can only
// be created once that window is known. *paintMs is written only on success.
xcb_window_t XWatcher::waitFirstPaint(Clock::time_point start, double timeoutMs, double* paintMs) {
    xcb_window_t target = 0;
    xcb_damage_damage_t damage = 0;
    while (msSince(start) < timeoutMs) {
        xcb_generic_event_t* e = xcb_poll_for_event(m_c);
        if (!e) {
            usleep(200);
            continue;
        }
        // The top bit marks events sent by another client; masking it leaves the plain event type.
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
            // Ends this object's reports, so that a later watch on the window is served by its own
            // object alone.
            xcb_damage_destroy(m_c, damage);
            xcb_flush(m_c);
            return target;
        }
        free(e);
    }
    return 0;
}

void XWatcher::watch(xcb_window_t window) {
    const uint32_t damage = xcb_generate_id(m_c);
    // Every rectangle drawn, so that a paint elsewhere in the window never
    // hides one in the area a benchmark waits on.
    xcb_damage_create(m_c, damage, window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    xcb_flush(m_c);
    m_damages.emplace_back(window, damage);
}

// Each watch call adds a damage object, so all of those belonging to the window are destroyed.
// Continuing from what erase returns keeps the iterator valid.
void XWatcher::unwatch(xcb_window_t window) {
    for (auto it = m_damages.begin(); it != m_damages.end();) {
        if (it->first == window) {
            xcb_damage_destroy(m_c, it->second);
            it = m_damages.erase(it);
        } else {
            ++it;
        }
    }
    xcb_flush(m_c);
}

// The deadline is checked only when the queue is empty, so a paint already received is returned
// even after it. *damage stays untouched when the answer is false.
bool XWatcher::nextDamage(Clock::time_point deadline, Damage* damage) {
    for (;;) {
        xcb_generic_event_t* e = xcb_poll_for_event(m_c);
        if (!e) {
            if (xcb_connection_has_error(m_c) || Clock::now() >= deadline) return false;
            usleep(100);
            continue;
        }
        const bool isDamage = (e->response_type & 0x7F) == m_damageEvent + XCB_DAMAGE_NOTIFY;
        if (isDamage) {
            const auto* d = reinterpret_cast<xcb_damage_notify_event_t*>(e);
            damage->when = Clock::now();
            damage->window = d->drawable;
            damage->area = Rect{d->area.x, d->area.y, d->area.width, d->area.height};
        }
        free(e);
        if (isDamage) return true;
    }
}

// Each matching paint restarts the quiet period: with quietMs 50, a paint at 30 ms moves its end
// to 80 ms. Paints elsewhere leave the end where it was. The timeout is tested between paints, so
// the call can overrun it by up to quietMs.
bool XWatcher::waitQuiet(xcb_window_t window, const Rect& area, double quietMs, double timeoutMs) {
    const Clock::time_point start = Clock::now();
    Clock::time_point last = start;
    while (msSince(start) < timeoutMs) {
        const auto quietEnd = last + std::chrono::microseconds(int64_t(quietMs * 1000));
        Damage d;
        if (!nextDamage(quietEnd, &d)) return true;
        if (d.window == window && (area.width == 0 || d.area.intersects(area))) last = d.when;
    }
    return false;
}

void XWatcher::drain() {
    while (xcb_generic_event_t* e = xcb_poll_for_event(m_c)) free(e);
}

// The plane mask ~0u asks for all bits of each pixel. The server refuses an area that reaches
// outside the window, which gives the empty result.
std::vector<uint8_t> XWatcher::pixels(xcb_window_t window, const Rect& area) {
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        m_c,
        xcb_get_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, int16_t(area.x), int16_t(area.y), uint16_t(area.width),
                      uint16_t(area.height), ~0u),
        nullptr);
    if (!image) return {};
    const uint8_t* data = xcb_get_image_data(image);
    std::vector<uint8_t> bytes(data, data + xcb_get_image_data_length(image));
    free(image);
    return bytes;
}

void XWatcher::focus(xcb_window_t window) {
    // If the window later stops being viewable, the server reverts the focus to the pointer root
    // instead of leaving none.
    xcb_set_input_focus(m_c, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    xcb_flush(m_c);
}

// The table holds m_keysymsPerKeycode entries for each keycode in turn. With 4 per key and a
// lowest keycode of 8, index 12 is keycode 8 + 3 = 11. No key has code 0, so it can mean not
// found.
uint8_t XWatcher::keycodeOf(uint32_t keysym) {
    for (size_t i = 0; m_keysymsPerKeycode > 0 && i < m_keysyms.size(); ++i) {
        // Only the unshifted column: the benchmarks send no Shift.
        if (i % size_t(m_keysymsPerKeycode) == 0 && m_keysyms[i] == keysym)
            return uint8_t(m_minKeycode + i / size_t(m_keysymsPerKeycode));
    }
    return 0;
}

// The detail is a keycode for keys, a button number for buttons, and 0 for a motion to absolute
// coordinates. The root matters only for motion.
void XWatcher::fakeInput(uint8_t type, uint8_t detail, int16_t x, int16_t y) {
    static const xcb_protocol_request_t request = {2, &g_xtest, kFakeInput, 1};
    FakeInputRequest body;
    body.type = type;
    body.detail = detail;
    body.root = type == XCB_MOTION_NOTIFY ? m_root : 0;
    body.rootX = x;
    body.rootY = y;
    // xcb fills in the header and wants two vectors of its own before ours.
    iovec parts[4];
    parts[2].iov_base = &body;
    parts[2].iov_len = sizeof body;
    // This vector carries the padding to a multiple of four bytes; the 36-byte body needs none.
    parts[3].iov_base = nullptr;
    parts[3].iov_len = 0;
    xcb_send_request(m_c, 0, parts + 2, &request);
}

// Both keycodes are looked up before anything is sent, so a false answer leaves no key held down.
// Control is released last, so it covers the whole stroke.
bool XWatcher::key(uint32_t keysym, bool control, Clock::time_point* sent) {
    const uint8_t code = keycodeOf(keysym);
    const uint8_t ctrl = keycodeOf(kControlL);
    if (code == 0 || (control && ctrl == 0)) return false;
    if (control) {
        fakeInput(XCB_KEY_PRESS, ctrl);
        xcb_flush(m_c);
    }
    // Taken after Control has been flushed, so that sending the modifier is not part of the
    // measured time.
    if (sent) *sent = Clock::now();
    fakeInput(XCB_KEY_PRESS, code);
    xcb_flush(m_c);
    fakeInput(XCB_KEY_RELEASE, code);
    if (control) fakeInput(XCB_KEY_RELEASE, ctrl);
    xcb_flush(m_c);
    return true;
}

// Stops at the first character without a key; those before it have already been sent. The cast
// keeps bytes above 127 from being sign-extended into huge keysyms.
bool XWatcher::type(const std::string& text) {
    for (const char c : text) {
        if (!key(uint32_t(static_cast<unsigned char>(c)))) return false;
        usleep(20000);
    }
    return true;
}

void XWatcher::click(int x, int y) {
    fakeInput(XCB_MOTION_NOTIFY, 0, int16_t(x), int16_t(y));
    xcb_flush(m_c);
    // Gives the program time to handle the pointer's arrival before the button goes down.
    usleep(50000);
    fakeInput(XCB_BUTTON_PRESS, 1);
    fakeInput(XCB_BUTTON_RELEASE, 1);
    xcb_flush(m_c);
}

// With an empty event mask the server delivers the message to the client that created the window.
// Format 32 makes the data 32-bit words: the protocol atom first, then the time.
void XWatcher::sendDelete(xcb_window_t window) {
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

// The 0 for only-if-exists creates the atom when no client has used the name yet. Without a reply
// the result is 0.
xcb_atom_t XWatcher::atom(const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : 0;
    free(r);
    return a;
}

// A window may list several types, so up to eight are read and one match is enough. A window
// without the property yields no entries and counts as no splash.
bool XWatcher::isSplash(xcb_window_t window) {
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

}  // namespace benchx
