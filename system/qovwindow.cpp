/*
 * Looks for a window through a private X connection that lasts for one call, then sends a request
 * to map or activate it. While the Connection object lives, X errors go to NoteXError, which notes
 * them in g_xErrorSeen and carries on. The property readers return an empty result on failure, so
 * a window that disappears during the search simply has no title. Requests are queued, so their
 * errors may arrive later than the calls that caused them.
 */
#include "system/qovwindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kMaxTitle = 499;

// Xlib's default handler ends the process on any error; a window that
// vanishes between the list and our request must not do that.
bool g_xErrorSeen = false;
int NoteXError(Display*, XErrorEvent*) {
    g_xErrorSeen = true;
    return 0;
}

class Connection {
public:
    Connection() : m_display(XOpenDisplay(nullptr)), m_previous(nullptr) {
        if (m_display) m_previous = XSetErrorHandler(NoteXError);
    }
    ~Connection() {
        if (!m_display) return;
        // This round trip brings in errors from the last queued requests while NoteXError is still
        // installed; otherwise they would reach the restored handler.
        XSync(m_display, False);
        XSetErrorHandler(m_previous);
        XCloseDisplay(m_display);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Display* display() const { return m_display; }
    Atom atom(const char* name) const { return XInternAtom(m_display, name, False); }

private:
    Display* m_display;
    int (*m_previous)(Display*, XErrorEvent*);
};

// A whole property of 32-bit items (delivered by Xlib as longs).
std::vector<unsigned long> ReadLongs(Display* d, Window w, Atom property, Atom type) {
    std::vector<unsigned long> values;
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // At most 65,536 items are asked for. A missing property also returns Success, but with format
    // 0, so format and type are checked before the data is read.
    if (XGetWindowProperty(d, w, property, 0, 1L << 16, False, type, &actualType, &format, &count, &after,
                           &data) == Success &&
        data && format == 32 && actualType == type) {
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        values.assign(items, items + count);
    }
    if (data) XFree(data);
    return values;
}

std::string ReadTitle(const Connection& c, Window w) {
    Display* d = c.display();
    std::string title;
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length is in 32-bit units: enough for the longest title we compare.
    if (XGetWindowProperty(d, w, c.atom("_NET_WM_NAME"), 0, (kMaxTitle + 3) / 4, False, c.atom("UTF8_STRING"),
                           &actualType, &format, &count, &after, &data) == Success &&
        data && format == 8) {
        title.assign(reinterpret_cast<const char*>(data), count);
    } else {
        char* name = nullptr;
        if (XFetchName(d, w, &name) && name) title = name;
        if (name) XFree(name);
    }
    if (data) XFree(data);
    const size_t end = title.find('\0');
    if (end != std::string::npos) title.resize(end);
    if (title.size() > kMaxTitle) title.resize(kMaxTitle);
    return title;
}

bool EqualNoCase(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        // The casts matter for UTF-8 titles: where char is signed, bytes above 127 are negative,
        // and tolower is undefined for them.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

bool Matches(const std::string& title, const char* wanted) {
    if (wanted[0] == '*') {
        // For "*player", n is 6 and the last six bytes of "Media PLAYER" are compared. A lone "*"
        // gives n = 0 and matches any title.
        const char* suffix = wanted + 1;
        const size_t n = std::strlen(suffix);
        return title.size() >= n && EqualNoCase(title.data() + title.size() - n, suffix, n);
    }
    const size_t n = std::strlen(wanted);
    return title.size() == n && EqualNoCase(title.data(), wanted, n);
}

bool IsMinimized(const Connection& c, Window w) {
    const Atom hidden = c.atom("_NET_WM_STATE_HIDDEN");
    for (unsigned long state : ReadLongs(c.display(), w, c.atom("_NET_WM_STATE"), XA_ATOM)) {
        if (state == hidden) return true;
    }
    // The ICCCM property is the fallback. Its type is the WM_STATE atom itself, and its first item
    // holds the state.
    const Atom wmState = c.atom("WM_STATE");
    const std::vector<unsigned long> icccm = ReadLongs(c.display(), w, wmState, wmState);
    return !icccm.empty() && icccm[0] == IconicState;
}

}  // namespace

bool QOVActivateWindowByTitle(const char* title) {
    if (!title) return false;
    Connection c;
    Display* d = c.display();
    if (!d) return false;
    const Window root = DefaultRootWindow(d);

    Window found = 0;
    for (unsigned long w : ReadLongs(d, root, c.atom("_NET_CLIENT_LIST"), XA_WINDOW)) {
        if (Matches(ReadTitle(c, Window(w)), title)) {
            found = Window(w);
            break;
        }
    }
    if (!found) return false;

    // Windows that vanished during the search may have set the flag, so it is cleared to speak for
    // the found window alone. XGetWindowAttributes waits for its reply, so its error is known on
    // return.
    g_xErrorSeen = false;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(d, found, &attributes) || g_xErrorSeen) return false;

    if (IsMinimized(c, found)) {
        // Mapping an iconic window asks for it back; focus is left alone.
        XMapWindow(d, found);
    } else {
        XEvent event;
        std::memset(&event, 0, sizeof event);
        event.xclient.type = ClientMessage;
        event.xclient.window = found;
        event.xclient.message_type = c.atom("_NET_ACTIVE_WINDOW");
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;  // on behalf of the user
        event.xclient.data.l[1] = CurrentTime;
        // The window manager receives messages sent to the root with these two masks. Nothing
        // waits for its answer, so true means asked, not activated.
        XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    }
    // Repaint the whole window at once.
    XClearArea(d, found, 0, 0, 0, 0, True);
    XFlush(d);
    return true;
}
