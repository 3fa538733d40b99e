// A codec pack whose opening waits for the test, in the shared pack's place:
// for the cases that show what the windows do before the pack's list is
// complete.
#pragma once

#include "streams/clip/streamspack.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace apptest {

// Makes its first codec node only once Release was called (or 30 s passed);
// of the real codec classes only those of the creation slots it is given
// (the others take seconds to open).
class HeldPack : public StreamsPack {
public:
    explicit HeldPack(std::vector<int> codecSlots) : m_slots(std::move(codecSlots)) {}
    // Lets the opening go on and closes before the pack's own part goes.
    ~HeldPack() override;

    StreamsLib* CreateCodec(int i) override;
    void Release();
    // Whether the opening thread reached the hold within 10 s.
    bool WaitHeld();

private:
    std::vector<int> m_slots;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_released = false;
    bool m_held = false;
};

// The creation slot of the DNxHD codec node, quick to open.
constexpr int kDnxhdSlot = 4;

// Puts an opened pack in the service object's place; the one it replaced
// goes back when this goes.
class SharedPackSwap {
public:
    explicit SharedPackSwap(std::unique_ptr<StreamsPack> pack);
    ~SharedPackSwap();
    SharedPackSwap(const SharedPackSwap&) = delete;
    SharedPackSwap& operator=(const SharedPackSwap&) = delete;

private:
    std::unique_ptr<StreamsPack> m_replaced;
};

}  // namespace apptest
