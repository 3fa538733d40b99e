/*
 * Stops a pack's opening at slot 0 until the test lets it go on, and swaps packs in the service
 * object. The opening thread and the test meet through two flags, both guarded by m_lock and
 * announced on one condition variable.
 */
#include "tests/app/support/heldpack.h"

#include "app/services/datasingleton.h"

#include <algorithm>
#include <chrono>

namespace apptest {

HeldPack::~HeldPack() {
    // Release comes first so that Close does not meet an opening still held in CreateCodec, which
    // uses this class's members.
    Release();
    Close();
}

StreamsLib* HeldPack::CreateCodec(int i) {
    if (i == 0) {
        std::unique_lock<std::mutex> hold(m_lock);
        m_held = true;
        m_changed.notify_all();
        // The flag is tested before sleeping, so a Release that came earlier is not missed.
        m_changed.wait_for(hold, std::chrono::seconds(30), [this] { return m_released; });
    }
    if (std::find(m_slots.begin(), m_slots.end(), i) == m_slots.end()) return nullptr;
    return StreamsPack::CreateCodec(i);
}

void HeldPack::Release() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_released = true;
    }
    m_changed.notify_all();
}

bool HeldPack::WaitHeld() {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_changed.wait_for(hold, std::chrono::seconds(10), [this] { return m_held; });
}

SharedPackSwap::SharedPackSwap(std::unique_ptr<StreamsPack> pack) {
    // The service object's own pack finishes opening first: it is not
    // opened twice.
    QmrDataSingleton::codecPack()->WaitOpened();
    m_replaced = QmrDataSingleton::replaceCodecPackForTesting(std::move(pack));
}

SharedPackSwap::~SharedPackSwap() {
    // The old pack is back in place before the test's own is destroyed.
    std::unique_ptr<StreamsPack> ours = QmrDataSingleton::replaceCodecPackForTesting(std::move(m_replaced));
    ours.reset();
}

}  // namespace apptest
