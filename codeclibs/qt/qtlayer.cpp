// The QuickTime layer's start-up and its memory: the media layer counts its
// initialisations (each user ends its own), the dispatcher answers the
// session selectors the start-up objects send, and handles are blocks of
// bytes that can grow.
#include "codeclibs/qt/qtlayer.h"

#include <atomic>
#include <new>

namespace {

std::atomic<int32_t> g_initialisations{0};
std::atomic<int32_t> g_sessions{0};

}  // namespace

CODECLIB_EXPORT int32_t StreamsQtInitialize(uint32_t) {
    ++g_initialisations;
    return kQtOk;
}

CODECLIB_EXPORT void StreamsQtTerminate() {
    int32_t n = g_initialisations.load();
    while (n > 0 && !g_initialisations.compare_exchange_weak(n, n - 1)) {
    }
}

CODECLIB_EXPORT int32_t StreamsQtDispatch(uint32_t selector, intptr_t first, intptr_t) {
    switch (selector) {
    case kQtSelectorOpenSession: ++g_sessions; return kQtOk;
    case kQtSelectorCloseSession: --g_sessions; return kQtOk;
    case kQtSelectorGetState:
        if (first) *reinterpret_cast<int32_t*>(first) = 0;
        return kQtOk;
    case kQtSelectorSetState: return kQtOk;
    default: return kQtBadSelector;
    }
}

CODECLIB_EXPORT QtHandle StreamsQtNewHandle(int32_t size) {
    if (size < 0) return nullptr;
    QtHandle h = new (std::nothrow) QtHandleRecord;
    if (!h) return nullptr;
    try {
        h->bytes.assign(size_t(size), 0);
    } catch (const std::bad_alloc&) {
        delete h;
        return nullptr;
    }
    return h;
}

CODECLIB_EXPORT void StreamsQtDisposeHandle(QtHandle h) { delete h; }

CODECLIB_EXPORT int32_t StreamsQtGetHandleSize(QtHandle h) { return h ? int32_t(h->bytes.size()) : 0; }

CODECLIB_EXPORT int32_t StreamsQtSetHandleSize(QtHandle h, int32_t size) {
    if (!h || size < 0) return kQtBadParam;
    try {
        h->bytes.resize(size_t(size), 0);
    } catch (const std::bad_alloc&) {
        return kQtNoMemory;
    }
    return kQtOk;
}

// The handle's bytes; they move when its size changes.
CODECLIB_EXPORT void* StreamsQtHandleBytes(QtHandle h) { return h && !h->bytes.empty() ? h->bytes.data() : nullptr; }

// Tests: the media layer's initialisations not yet ended.
CODECLIB_EXPORT int32_t StreamsQtTestInitializeCount() { return g_initialisations.load(); }
