/*
 * Creates a debug ring under a name of its own, maps the block a second time for the test, and
 * searches that mapping for messages. The name must be set before Attach and is put back only
 * after Detach.
 */
#include "tests/system/support/testring.h"

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

std::string TestRing::UniqueName(const char* tag) {
    static std::atomic<int> counter{0};
    return std::string("merrow-test-") + tag + "-" + std::to_string(getpid()) + "-" +
           std::to_string(counter.fetch_add(1));
}

TestRing::TestRing() : m_name(UniqueName("ring")), m_attached(false), m_view(nullptr) {
    QOVDebugShare::SetNameForTesting(m_name.c_str());
    m_attached = QOVDebugShare::Attach() == 2;
    // A failed open or map leaves the view null, which Find and counter() answer with nothing
    // found and 0.
    const int fd = shm_open(("/" + m_name).c_str(), O_RDWR, 0);
    if (fd >= 0) {
        void* p = mmap(nullptr, sizeof(QOVDebugShareBlock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        if (p != MAP_FAILED) m_view = static_cast<QOVDebugShareBlock*>(p);
    }
}

TestRing::~TestRing() {
    if (m_attached) QOVDebugShare::Detach();
    QOVDebugShare::SetNameForTesting(nullptr);
    if (m_view) munmap(m_view, sizeof(QOVDebugShareBlock));
    shm_unlink(("/" + m_name).c_str());
}

std::vector<const QOVDebugShareSlot*> TestRing::Find(const char* needle, int32_t since) const {
    std::vector<const QOVDebugShareSlot*> found;
    if (!m_view) return found;
    const int32_t counter = m_view->counter;
    // Walks from the newest message back. With N slots and counter C it stops at C - N + 1, the
    // oldest that can still be held.
    for (int32_t seq = counter; seq > since && seq > counter - QOVDebugShare::kSlotCount; --seq) {
        const QOVDebugShareSlot& slot = m_view->slots[uint32_t(seq) % QOVDebugShare::kSlotCount];
        if (slot.sequence == seq && std::strstr(slot.text, needle)) found.push_back(&slot);
    }
    return found;
}
