// Frame memory, DMA and the Ringfeed channels of a simulated card: the
// requests 2 and 5 to 9, and what the rings, the input and the output
// sinks do at every interrupt.
#include "driver/sim/simcard.h"

#include "driver/sim/simregisters.h"
#include "driver/sim/simsignal.h"
#include "system/byteorder.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// Get asks the card for something and Set hands it something. In DMA that makes Get the
// card-to-host direction. Status, stamp and transfer requests accept Get alone, ring control
// accepts Set alone.
constexpr uint32_t kFlagGet = 1;
constexpr uint32_t kFlagSet = 2;

// Smallest request blocks in bytes. Each handler compares the block with its own constant before
// it loads a field, so the fixed offsets used afterwards stay inside the buffer. A new field past
// one of these sizes needs the constant raised too.
constexpr uint32_t kMapBlock = 48;
constexpr uint32_t kDmaBlock = 64;
constexpr uint32_t kControlBlock = 56;
constexpr uint32_t kStatusBlock = 112;
constexpr uint32_t kStampBlock = 168;
constexpr uint32_t kRecordAt = 28;  // the transfer record in request 9
// With the record starting at 28, request 9 needs a block of at least 28 + 144 = 172 bytes.
constexpr uint32_t kRecordBytes = 144;
constexpr uint32_t kTransferStatusBytes = 160;
// The stamp's own offsets count from here. Its last word sits at 40 + 124 = 164 and ends at 168,
// exactly kStampBlock.
constexpr uint32_t kStampAt = 40;

// The numbers are what the host sends at byte 24 of a control block. RingControl refuses kStatus,
// kStamp and kTransfer through its default case, as those have request handlers of their own.
enum RingCommand : uint32_t {
    kInit = 0,
    kStart = 1,
    kStop = 2,
    kPause = 3,
    kStatus = 4,
    kStamp = 5,
    kFlush = 6,
    kCommand7 = 7,
    kTransfer = 8,
    kAbort = 9,
    kCommand10 = 10,
};

// The host address of a field the layout keeps 32 bits wide: the full
// address travels in unused space, the low word stays where it was. 0 when
// the two disagree.
uint64_t HostAddress(const std::vector<uint8_t>& b, size_t low, size_t full) {
    // With a full address of 0x7F0012345000 the low word must be 0x12345000. A result of 0 can
    // also mean that no address was given, so callers test the full word for non-zero to tell a
    // mismatch from an absent buffer.
    const uint64_t address = LoadNative64(b.data() + full);
    return uint32_t(address) == LoadNative32(b.data() + low) ? address : 0;
}

// The 2vuy family: squeezed rasters are 2vuy lines too, and the card SDK
// names them so.
bool SameFrameBufferFamily(uint32_t a, uint32_t b) {
    // Formats 1, 9 and 11 all map to 1 and match one another; any other format matches only
    // itself.
    auto family = [](uint32_t fb) { return fb == 9 || fb == 11 ? 1u : fb; };
    return family(a) == family(b);
}

// Copies n bytes from a card frame to the host (or back), moving line k of
// the card to host line lines - 1 - k when the host's rows run bottom-up.
void CopyFrame(uint8_t* card, uint8_t* host, uint64_t bytes, bool toHost, bool bottomUp, uint32_t rowBytes) {
    // Straight copies never look at rowBytes, which is why DmaRequest can pass 0.
    if (!bottomUp) {
        if (toHost) {
            std::memcpy(host, card, bytes);
        } else {
            std::memcpy(card, host, bytes);
        }
        return;
    }
    const uint64_t lines = bytes / rowBytes;
    for (uint64_t k = 0; k < lines; ++k) {
        uint8_t* c = card + k * rowBytes;
        uint8_t* h = host + (lines - 1 - k) * rowBytes;
        if (toHost) {
            std::memcpy(h, c, rowBytes);
        } else {
            std::memcpy(c, h, rowBytes);
        }
    }
}

}  // namespace

// A transfer record as the card reads it.
struct SimTransfer {
    uint32_t channel;
    // Host memory, borrowed for the length of the request. Null is accepted only when no bytes are
    // to move.
    uint8_t* video;
    uint64_t videoBytes;  // to move
    uint8_t* audio;
    uint32_t audioBytes;
    // 0 leaves the choice to the channel's audio register when a playout frame is queued.
    uint32_t audioChannels;
    uint32_t rp188[3];
    uint32_t stamp;
    bool bottomUp;
    // Used for bottom-up frames only.
    uint32_t rowBytes;
};

// The format number is five bits in two places: bits 1 to 4 give its low part and bit 6 its top
// bit. A register value of 0x42 gives 1 from the low part plus 16, so format 17. Any channel but 2
// reads register 1.
uint32_t SimCard::ChannelFrameBuffer(uint32_t fbChannel) const {
    const uint32_t r = m_regs[fbChannel == 2 ? 5 : 1];
    return ((r >> 1) & 0xF) | ((r >> 6) & 1) << 4;
}

uint32_t SimCard::AudioChannels(uint32_t fbChannel) const {
    const uint32_t r = m_regs[fbChannel == 2 ? 240 : 24];
    // The 16-channel bit wins when both bits are set; with neither, the card carries 6 channels.
    return (r & SimReg::kAudio16Bit) ? 16 : (r & SimReg::kAudio8Bit) ? 8 : 6;
}

bool SimCard::AudioEnabled(uint32_t fbChannel) const {
    return (m_regs[fbChannel == 2 ? 240 : 24] & SimReg::kAudioEnableBit) != 0;
}

// Works out where frames would lie under the registers as they stand now. A ring keeps the result
// it was set up with, so later register changes don't move its frames. Failure shows as an invalid
// layout or as no frames, and RingInit answers the two differently.
SimRingGeometry SimCard::CurrentGeometry(uint32_t fbChannel) {
    SimRingGeometry g;
    const SimVideoTiming& timing = m_timing.Timing();
    const uint32_t fb = ChannelFrameBuffer(fbChannel);
    g.layout = SimComputeLayout(timing, fb);
    const uint64_t memory = m_memory->Size();
    if (!g.layout.valid || memory == 0) return g;
    const uint32_t slots = SimFrameCount(m_config.frameCountRule, m_config.memoryUnits, timing.geometry, fb);
    // Rounded down to whole pages so that every slot starts on a page boundary of the memory: 100
    // pages over 3 slots gives 33 pages each and leaves one unused. No slots gives 0 instead of a
    // division by zero.
    const uint64_t slot = slots ? memory / slots / kSimPageBytes * kSimPageBytes : 0;
    if (g.layout.quad) {
        // A slot holds a quadrant. The card keeps its frame numbers, each
        // with room for a whole four-quadrant frame.
        g.frames = slots;
        g.stride = g.layout.frameBytes;
        // Quad frames live in a reservation apart from the card's ordinary memory, since the same
        // count of whole frames need not fit there.
        g.base = QuadMemory(uint64_t(slots) * g.stride);
        // No frames with a valid quad layout is how RingInit recognises that the reservation
        // failed.
        if (!g.base) g.frames = 0;
    } else if (slot >= g.layout.frameBytes) {
        g.base = m_memory->Base();
        g.stride = slot;
        g.frames = slots;
    } else if (!m_config.strict) {
        // A tolerant card lays frames larger than a slot back to back.
        g.base = m_memory->Base();
        g.stride = g.layout.frameBytes;
        // The count now follows from the frame size and not from the model's table, so it can be
        // lower than the slot count.
        g.frames = uint32_t(memory / g.layout.frameBytes);
    }
    return g;
}

// Returns the first reservation that is large enough, so channels with the same quad format share
// one block and their frame numbers mean the same memory. Reservations are added but not released
// here, because rings hold raw addresses into them.
uint8_t* SimCard::QuadMemory(uint64_t bytes) {
    for (const auto& m : m_quadMemory) {
        if (m->Size() >= bytes) return m->Base();
    }
    std::unique_ptr<SimCardMemory> memory(new SimCardMemory(bytes));
    // A failed reservation is not stored, so the next call tries again.
    if (!memory->Base()) return nullptr;
    m_quadMemory.push_back(std::move(memory));
    return m_quadMemory.back()->Base();
}

// The room up to the next frame, which may exceed the frame itself. DMA and transfers are bounded
// by this, not by the layout's frame size.
uint64_t SimCard::FrameSpace(const SimRingGeometry& g) { return g.stride; }

uint8_t* SimCard::FrameAddress(const SimRingGeometry& g, uint32_t frame) {
    // The frame number is not checked; callers compare it with the geometry's count or the ring's
    // bounds first. The product is taken in 64 bits: frame 200 at a stride of 30,000,000 bytes
    // lies at 6,000,000,000, beyond 32 bits.
    return g.base + uint64_t(frame) * g.stride;
}

std::shared_ptr<const SimPictureSource> SimCard::Picture(const SimFrameLayout& layout, const SimAncConfig& anc) {
    for (const auto& p : m_pictures) {
        if (p->Draws(layout, anc)) return p;
    }
    // A few layouts at a time: a card runs one format per channel.
    constexpr size_t kKept = 4;
    // The entry added first goes, whether or not it was used lately. Slots and renders in progress
    // hold their own shared pointer, so a picture dropped here lives on until they let go.
    if (m_pictures.size() >= kKept) m_pictures.erase(m_pictures.begin());
    m_pictures.push_back(std::make_shared<const SimPictureSource>(layout, anc));
    return m_pictures.back();
}

// ---- Maps and DMA ----

uint32_t SimCard::MapRequest(uint64_t handle, uint32_t flags, std::vector<uint8_t>* block, uint32_t outLen) {
    if (block->size() < kMapBlock) return kDriverBufferTooSmall;
    // Kind 0 is frame memory; 1 and 2 pick the register images 0 and 1.
    const uint32_t kind = (*block)[32];
    if (kind > 2) return kDriverInvalidParameter;
    if (flags == kFlagGet) {
        if (outLen < kMapBlock) return kDriverBufferTooSmall;
        uint64_t address = 0;
        uint64_t length = 0;
        if (kind == 0) {
            if (!m_memory->Base()) return kDriverNotEnoughMemory;
            address = uint64_t(uintptr_t(m_memory->Base()));
            length = m_memory->Size();
        } else {
            address = uint64_t(uintptr_t(m_registerImages[kind - 1].data()));
            length = m_registerImages[kind - 1].size();
        }
        // Each Get adds a record, even for a region already mapped, and each Set removes one, so a
        // host has to unmap as often as it mapped.
        m_maps.push_back(Map{handle, kind, address});
        StoreNative32(block->data() + 24, uint32_t(address));
        // The length field is 32 bits wide, so larger memory is reported as 0xFFFFFFFF instead of
        // wrapping to a small number.
        StoreNative32(block->data() + 28, uint32_t(std::min<uint64_t>(length, 0xFFFFFFFFu)));
        StoreNative64(block->data() + 40, address);
        return kDriverSuccess;
    }
    if (flags != kFlagSet) return kDriverInvalidParameter;
    // A caller that fills only the 32-bit field is still served, but the comparison below then
    // matches only if the mapped address itself fits in 32 bits.
    const uint64_t address = LoadNative64(block->data() + 40) != 0 ? LoadNative64(block->data() + 40) : LoadNative32(block->data() + 24);
    // Handle, kind and address must all agree, so one handle can't release a map that another one
    // made.
    const auto it = std::find_if(m_maps.begin(), m_maps.end(), [&](const Map& m) {
        return m.handle == handle && m.kind == kind && m.address == address;
    });
    if (it == m_maps.end()) return kDriverInvalidParameter;
    m_maps.erase(it);
    return kDriverSuccess;
}

uint32_t SimCard::DmaRequest(uint64_t handle, uint32_t flags, std::vector<uint8_t>* block,
                             std::unique_lock<SimMutex>& lock) {
    if (block->size() < kDmaBlock) return kDriverBufferTooSmall;
    if (flags != kFlagGet && flags != kFlagSet) return kDriverInvalidParameter;
    // Get moves card memory to the host, Set the other way.
    const bool toHost = flags == kFlagGet;
    const uint32_t engine = LoadNative32(block->data() + 24);
    const uint32_t frame = LoadNative32(block->data() + 32);
    const uint32_t bytes = LoadNative32(block->data() + 36);
    const uint32_t offset = LoadNative32(block->data() + 40);
    const bool final = (*block)[56] != 0;
    const uint64_t address = HostAddress(*block, 28, 48);
    // A full address was sent, but its low word differs from the 32-bit field.
    if (LoadNative64(block->data() + 48) != 0 && address == 0) return kDriverInvalidParameter;

    if (engine == 0) {
        // The lock pseudo-engine: host ranges are locked and unlocked, no
        // data moves.
        if (toHost && bytes > 0) {
            if (address == 0) return kDriverInvalidParameter;
            // The byte count is recorded but plays no part in unlocking, which goes by handle and
            // address and removes one record per call.
            m_dmaLocks.push_back(DmaLock{handle, address, bytes});
            return kDriverSuccess;
        }
        if (!toHost && bytes == 0 && final) {
            const auto it = std::find_if(m_dmaLocks.begin(), m_dmaLocks.end(), [&](const DmaLock& l) {
                return l.handle == handle && l.address == address;
            });
            if (it == m_dmaLocks.end()) return kDriverInvalidParameter;
            m_dmaLocks.erase(it);
            return kDriverSuccess;
        }
        return kDriverInvalidParameter;
    }
    if (engine > 7) return kDriverInvalidParameter;
    if (bytes > 0 && address == 0) return kDriverInvalidParameter;

    // A frame of a ring lies where that ring put it; any other frame where
    // frame-buffer channel 1's format would.
    SimRing* owner = nullptr;
    // The lookup matters because a ring's geometry may differ from what the registers say now, for
    // instance when the format changed after its init.
    for (SimRing& ring : m_rings) {
        if (ring.Contains(frame)) {
            owner = &ring;
            break;
        }
    }
    const SimRingGeometry geometry = owner ? owner->Geometry() : CurrentGeometry(1);
    // The sum is taken in 64 bits. An offset of 0xFFFFFFF0 plus 0x20 bytes would wrap to 0x10 in
    // 32 bits and pass the test.
    if (frame >= geometry.frames || uint64_t(offset) + bytes > FrameSpace(geometry)) {
        return kDriverInvalidParameter;
    }
    // An empty transfer succeeds only after its engine, frame and offset were checked.
    if (bytes == 0) return kDriverSuccess;
    // Captured slots hold a picture that is rendered on demand, so card memory has no image until
    // this call. It gives up the lock while it renders.
    if (toHost && owner && owner->IsCapture()) DrawSlot(*owner, frame, lock);
    uint8_t* card = FrameAddress(geometry, frame) + offset;
    uint8_t* host = reinterpret_cast<uint8_t*>(uintptr_t(address));
    const uint64_t generation = m_generation;
    // The copy can take long and runs unlocked so that interrupts keep their time. Everything it
    // uses was put in locals beforehand.
    lock.unlock();
    CopyFrame(card, host, bytes, toHost, false, 0);
    lock.lock();
    // Comparing the generation as well catches a change during the copy even if the card is
    // present again by now. The host is then told so although the bytes were moved.
    return m_present && generation == m_generation ? kDriverSuccess : kDriverDeviceRemoved;
}

// Makes sure a captured frame's picture is in card memory, rendering it once even if several
// requests want it. The drawing flag claims the slot while the lock is released. Callers must hold
// the lock and must recheck ring state on return, since it may have changed meanwhile.
void SimCard::DrawSlot(SimRing& ring, uint32_t frame, std::unique_lock<SimMutex>& lock) {
    for (;;) {
        // Tested again after every wait, because the ring may have been set up with other bounds
        // while the mutex was free.
        if (!ring.Contains(frame)) return;
        SimSlot& slot = ring.Slot(frame);
        // A slot without a picture has nothing to render: playout frames take their bytes from the
        // host.
        if (slot.drawn || !slot.picture) return;
        if (!slot.drawing) break;
        m_ringCv.Wait(m_mutex);
    }
    SimSlot& slot = ring.Slot(frame);
    slot.drawing = true;
    // Its own reference keeps the picture alive if the slot is refilled or the cache drops it
    // during the render.
    const std::shared_ptr<const SimPictureSource> picture = slot.picture;
    const uint64_t version = slot.version;
    const uint64_t number = slot.frameNumber;
    uint8_t* dest = FrameAddress(ring.Geometry(), frame);
    lock.unlock();
    picture->Render(number, dest);
    lock.lock();
    // The ring may have been set up anew meanwhile.
    if (ring.Contains(frame) && ring.Slot(frame).version == version) {
        ring.Slot(frame).drawn = true;
        ring.Slot(frame).drawing = false;
    }
    // Wakes waiters even when the version changed, so that they look at the slot afresh.
    m_ringCv.NotifyAll();
}

// ---- Ringfeed control ----

uint32_t SimCard::RingControl(uint32_t flags, std::vector<uint8_t>* block, std::unique_lock<SimMutex>& lock) {
    // Changes a ring's state by command. Refused commands mostly return at once, while those that
    // get through wake the waiting transfers and the paced clock, as both depend on ring state.
    if (block->size() < kControlBlock) return kDriverBufferTooSmall;
    if (flags != kFlagSet) return kDriverInvalidParameter;
    const uint32_t command = LoadNative32(block->data() + 24);
    const uint32_t channel = LoadNative32(block->data() + 28);
    if (channel > 3) return kDriverInvalidParameter;
    SimRing& ring = m_rings[channel];
    uint32_t result = kDriverSuccess;
    switch (command) {
    case kInit:
        result = RingInit(ring, *block, lock);
        break;
    case kStart: {
        // A start needs the bounds that an earlier init has set.
        if (!ring.HasBounds()) return kDriverNotReady;
        // A channel runs in one direction: register 1/5 bit 0 says which.
        const bool captureBit = (m_regs[ring.FrameBufferChannel() == 2 ? 5 : 1] & 1u) != 0;
        // A set bit means capture. A tolerant card starts the ring whatever the bit says.
        if (m_config.strict && captureBit != ring.IsCapture()) {
            Note("Ringfeed start against the channel's direction");
            return kDriverInvalidParameter;
        }
        if (!ring.Start()) return kDriverNotReady;
        break;
    }
    case kStop:
        // Stopping can end the time of a frame on air. What Stop returns goes to the sink here, or
        // the record of that frame would be lost.
        EmitAir(ring, ring.Stop());
        break;
    case kPause:
        if (!ring.Pause((*block)[44] != 0)) return kDriverNotReady;
        break;
    case kFlush:
        ring.Flush();
        break;
    case kAbort:
        EmitAir(ring, ring.Abort());
        break;
    case kCommand7:
    case kCommand10:
        break;  // never sent by the card SDK's callers; nothing to do
    default:
        return kDriverInvalidParameter;
    }
    m_ringCv.NotifyAll();
    WakePacedClock();
    return result;
}

// Checks everything before it touches the ring, so a refused init leaves the previous setup
// running. Only then is the old run aborted and the ring given its new bounds.
uint32_t SimCard::RingInit(SimRing& ring, const std::vector<uint8_t>& block, std::unique_lock<SimMutex>& lock) {
    const uint32_t first = LoadNative32(block.data() + 32);
    const uint32_t last = LoadNative32(block.data() + 36);
    const bool withAudio = block[44] != 0;
    const bool withTimecode = block[45] != 0;
    // Both ends are inclusive, so equal values mean a ring of one frame.
    if (first > last) return kDriverInvalidParameter;
    const SimRingGeometry geometry = CurrentGeometry(ring.FrameBufferChannel());
    if (!geometry.layout.valid) {
        Note("Ringfeed init without a frame format");
        return kDriverNotReady;
    }
    if (geometry.frames == 0) {
        if (geometry.layout.quad) return kDriverNotEnoughMemory;
        // Only a strict card refuses a frame larger than the model's slot:
        // the sign of a wrong table.
        Note("Ringfeed init: the frame is larger than a frame slot");
        return kDriverInvalidParameter;
    }
    if (last >= geometry.frames) return kDriverInvalidParameter;
    if (m_config.strict) {
        // Compared as numbers: the rings' frames may lie in different
        // reservations.
        const uintptr_t begin = uintptr_t(FrameAddress(geometry, first));
        // The end is exclusive and counts the last frame's own bytes, not the slack up to the next
        // slot.
        const uintptr_t end = uintptr_t(FrameAddress(geometry, last)) + geometry.layout.frameBytes;
        for (const SimRing& other : m_rings) {
            // The ring itself is skipped because this init replaces it; idle rings hold no claim
            // on their frames.
            if (&other == &ring || other.State() == kSimRingIdle || !other.HasBounds()) continue;
            const SimRingGeometry& g = other.Geometry();
            const uintptr_t otherBegin = uintptr_t(FrameAddress(g, other.First()));
            const uintptr_t otherEnd = uintptr_t(FrameAddress(g, other.Last())) + g.layout.frameBytes;
            // Neighbours are allowed: ranges 0 to 100 and 100 to 200 fail the second test, as 100
            // is not below 100.
            if (begin < otherEnd && otherBegin < end) {
                Note("Ringfeed init overlapping another channel's ring");
                return kDriverInvalidParameter;
            }
        }
    }
    // Has to come before Init: EmitAir reads the aborted frame's slot and geometry, which are
    // still those of the old setup.
    EmitAir(ring, ring.Abort());
    ring.Init(first, last, geometry, withAudio, withTimecode);
    // Backed without the lock, so that the other rings' interrupts keep
    // their time; the memory stays for the card's life, and backing it
    // changes no byte a transfer meanwhile writes.
    uint8_t* begin = FrameAddress(geometry, first);
    // For frames 2 to 4 with a stride of 100 and frames of 90 bytes this is 200 + 90 = 290 bytes.
    const uint64_t bytes = uint64_t(FrameAddress(geometry, last) - begin) + geometry.layout.frameBytes;
    lock.unlock();
    SimBackMemory(begin, bytes);
    lock.lock();
    return kDriverSuccess;
}

uint32_t SimCard::RingStatus(uint32_t flags, std::vector<uint8_t>* block, uint32_t outLen) {
    // The output length is checked as well as the block, since the answer is written in place and
    // has to fit what the host will take back. The ring's status starts at byte 32, which leaves
    // it 80 bytes.
    if (block->size() < kStatusBlock || outLen < kStatusBlock) return kDriverBufferTooSmall;
    if (flags != kFlagGet) return kDriverInvalidParameter;
    const uint32_t channel = LoadNative32(block->data() + 28);
    if (channel > 3) return kDriverInvalidParameter;
    m_rings[channel].FillStatus(block->data() + 32);
    return kDriverSuccess;
}

uint32_t SimCard::RingStamp(uint32_t flags, std::vector<uint8_t>* block, uint32_t outLen) {
    if (block->size() < kStampBlock || outLen < kStampBlock) return kDriverBufferTooSmall;
    if (flags != kFlagGet) return kDriverInvalidParameter;
    const uint32_t channel = LoadNative32(block->data() + 28);
    const uint32_t frame = LoadNative32(block->data() + 32);
    // The channel is tested first, so the ring array is never indexed past its fourth entry.
    if (channel > 3 || !m_rings[channel].Contains(frame)) return kDriverInvalidParameter;
    const SimSlot& slot = m_rings[channel].Slot(frame);
    // Times are reported in units of 100 of the clock's own, here and in both transfer statuses.
    StoreNative64(block->data() + kStampAt + 24, uint64_t(slot.time / 100));
    for (int i = 0; i < 3; ++i) StoreNative32(block->data() + kStampAt + 32 + 4 * i, slot.rp188[i]);
    StoreNative32(block->data() + kStampAt + 124, slot.stamp);
    return kDriverSuccess;
}

// ---- Transfers ----

bool SimCard::AcquireRing(SimRing& ring, uint64_t generation, std::unique_lock<SimMutex>&) {
    while (ring.TransferBusy() && m_present && generation == m_generation) m_ringCv.Wait(m_mutex);
    // The wait also ends when the card goes away, so this test comes before the ring is claimed.
    if (!m_present || generation != m_generation) return false;
    // The flag, not the mutex, keeps a second transfer off this ring, because the transfers
    // release the mutex while they copy. Each successful call needs a ReleaseRing.
    ring.SetTransferBusy(true);
    return true;
}

void SimCard::ReleaseRing(SimRing& ring) {
    ring.SetTransferBusy(false);
    // Transfers waiting in AcquireRing look at the busy flag again.
    m_ringCv.NotifyAll();
    WakePacedClock();
}

void SimCard::WakePacedClock() {
    // Only the paced clock's next interrupt depends on the rings; waking
    // the timing thread on other clocks would only cost it a sleep.
    if (m_clock.Mode() == SimClockMode::kPaced) m_timing.Wake();
}

uint32_t SimCard::RingTransfer(uint32_t flags, std::vector<uint8_t>* block, std::vector<uint8_t>* status,
                               std::unique_lock<SimMutex>& lock) {
    if (block->size() < kRecordAt + kRecordBytes) return kDriverBufferTooSmall;
    if (!status) return kDriverInvalidParameter;  // the status has a buffer of its own
    if (status->size() < kTransferStatusBytes) return kDriverBufferTooSmall;
    if (flags != kFlagGet) return kDriverInvalidParameter;
    // Works on a copy, so the offsets below count from the start of the record and not of the
    // block.
    const std::vector<uint8_t> r(block->begin() + kRecordAt, block->begin() + kRecordAt + kRecordBytes);

    SimTransfer t{};
    t.channel = LoadNative32(r.data() + 0);
    if (t.channel > 3) return kDriverInvalidParameter;
    const uint64_t video = HostAddress(r, 4, 80);
    const uint64_t audio = HostAddress(r, 16, 88);
    const uint32_t bufferBytes = LoadNative32(r.data() + 8);
    const uint32_t minimumBytes = LoadNative32(r.data() + 12);
    t.audioBytes = LoadNative32(r.data() + 20);
    t.audioChannels = LoadNative32(r.data() + 28);
    for (int i = 0; i < 3; ++i) t.rp188[i] = LoadNative32(r.data() + 36 + 4 * i);
    t.stamp = LoadNative32(r.data() + 52);
    const uint32_t fb = LoadNative32(r.data() + 64);
    t.bottomUp = LoadNative32(r.data() + 68) == 1;
    t.rowBytes = LoadNative32(r.data() + 132);
    // 0 means the whole buffer. A smaller value moves only part of it, and a larger one is refused
    // below.
    t.videoBytes = LoadNative32(r.data() + 136) != 0 ? LoadNative32(r.data() + 136) : bufferBytes;
    t.video = reinterpret_cast<uint8_t*>(uintptr_t(video));
    t.audio = reinterpret_cast<uint8_t*>(uintptr_t(audio));

    SimRing& ring = m_rings[t.channel];
    if (m_config.strict) {
        // The fields the card SDK always fills alike.
        const bool constants = LoadNative32(r.data() + 24) == 0 && LoadNative32(r.data() + 32) == 1 && LoadNative32(r.data() + 48) == 0xFFFFFFFFu &&
                               r[60] == 1 && LoadNative32(r.data() + 72) == 0 && LoadNative32(r.data() + 128) == 1 && LoadNative32(r.data() + 140) == 0;
        if (!constants) {
            Note("transfer record with unexpected constant fields");
            return kDriverInvalidParameter;
        }
        // Formats of one family pass, so a record may say 1 where the channel's register says 9.
        if (!SameFrameBufferFamily(fb, ChannelFrameBuffer(ring.FrameBufferChannel()))) {
            Note("transfer in another frame-buffer format than the channel's");
            return kDriverInvalidParameter;
        }
    }
    // A minimum of 0 switches that test off. Null buffers are fine as long as nothing is to move
    // through them, and audio has to come in whole 4-byte samples.
    if (t.videoBytes > bufferBytes || (minimumBytes != 0 && bufferBytes < minimumBytes) ||
        (t.videoBytes > 0 && !t.video) || (LoadNative64(r.data() + 80) != 0 && video == 0) || t.audioBytes % 4 != 0 ||
        (t.audioBytes > 0 && !t.audio) || (LoadNative64(r.data() + 88) != 0 && audio == 0) || (t.bottomUp && t.rowBytes == 0)) {
        return kDriverInvalidParameter;
    }
    if (!ring.AllowsTransfer()) return kDriverNotReady;
    // Measured against the geometry the ring was set up with, not against the current registers.
    if (t.videoBytes > FrameSpace(ring.Geometry())) return kDriverInvalidParameter;

    const uint64_t generation = m_generation;
    if (!AcquireRing(ring, generation, lock)) return kDriverDeviceRemoved;
    // The state may have changed while another transfer ran.
    uint32_t result = kDriverNotReady;
    if (ring.AllowsTransfer()) {
        // Both directions release the lock during their copies and tell by the ring's epoch
        // whether a flush or abort came in between.
        result = ring.IsCapture() ? CaptureTransfer(ring, t, status, lock) : PlayoutTransfer(ring, t, status, lock);
    }
    ReleaseRing(ring);
    // Work that finished on a card that has since gone is not reported as a success. Other errors
    // keep their own code.
    if (result == kDriverSuccess && (!m_present || generation != m_generation)) result = kDriverDeviceRemoved;
    return result;
}

uint32_t SimCard::CaptureTransfer(SimRing& ring, const SimTransfer& t, std::vector<uint8_t>* status,
                                  std::unique_lock<SimMutex>& lock) {
    // The oldest completed frame; the one in progress does not count.
    uint32_t frame = 0;
    // Level counts the frame being captured, so a level of 1 means that nothing is complete yet.
    if (ring.Level() < 2 || !ring.OldestCompleted(&frame)) return kDriverNoData;
    const uint64_t epoch = ring.Epoch();
    const SimRingGeometry& g = ring.Geometry();
    uint8_t* card = FrameAddress(g, frame);
    const uint64_t bytes = std::min<uint64_t>(t.videoBytes, g.layout.frameBytes);
    const SimSlot& slot = ring.Slot(frame);
    // A slot already drawn, or being drawn by a DMA request, goes the other way and is copied from
    // card memory. So does a bottom-up or partial transfer, because the render writes a whole
    // picture from the top.
    if (!slot.drawn && !slot.drawing && !t.bottomUp && bytes >= g.layout.pictureBytes) {
        // The whole picture, top to bottom: drawn straight into the host's
        // buffer, which halves the bytes moved. Card memory gets it only if
        // DMA asks.
        const std::shared_ptr<const SimPictureSource> picture = slot.picture;
        // Copied out because the slot may be refilled once the lock is gone.
        const uint64_t number = slot.frameNumber;
        const uint64_t pictureBytes = g.layout.pictureBytes;
        lock.unlock();
        picture->Render(number, t.video);
        // Bytes past the picture come from card memory. When the host asks for the picture alone
        // this copies nothing.
        std::memcpy(t.video + pictureBytes, card + pictureBytes, bytes - pictureBytes);
        lock.lock();
    } else {
        DrawSlot(ring, frame, lock);
        // DrawSlot may have given up the lock, so the frame has to be confirmed before its bytes
        // are handed out.
        if (ring.Epoch() != epoch) return kDriverNotReady;
        lock.unlock();
        if (bytes > 0) CopyFrame(card, t.video, bytes, true, t.bottomUp, t.rowBytes);
        lock.lock();
    }
    // Flushed or aborted meanwhile: the frame is gone.
    if (ring.Epoch() != epoch) return kDriverNotReady;

    SimSlot& done = ring.Slot(frame);
    // Audio: what earlier transfers left, then this frame's share, as much
    // as the host's buffer takes in whole sample frames; the rest waits.
    std::vector<uint8_t>& carry = ring.AudioCarry();
    carry.insert(carry.end(), done.audio.begin(), done.audio.end());
    done.audio.clear();
    // One sample for every channel, 4 bytes each. A count of 0 is taken as 1 to keep the division
    // below defined.
    const uint32_t sampleBytes = 4 * (done.audioChannels ? done.audioChannels : 1);
    // With 16 channels a sample frame is 64 bytes. A host buffer of 1000 bytes takes 15 of them,
    // 960 bytes, even if 6400 are waiting; the other 5440 stay in the carry.
    const uint64_t moved = std::min<uint64_t>(t.audioBytes, carry.size()) / sampleBytes * sampleBytes;
    if (moved > 0) {
        std::memcpy(t.audio, carry.data(), moved);
        carry.erase(carry.begin(), carry.begin() + int64_t(moved));
    }
    // A host that never takes its audio must not let it pile up: keep at
    // most a second.
    const size_t keep = size_t(kSimAudioRate) * kSimMaxAudioChannels * 4;
    // The oldest samples go, the newest stay.
    if (carry.size() > keep) carry.erase(carry.begin(), carry.end() - int64_t(keep));

    // Cleared first, so fields not set below, such as the timecode words of a frame without
    // timecode, read as 0.
    std::fill(status->begin(), status->begin() + kTransferStatusBytes, 0);
    StoreNative32(status->data() + 8, frame);
    StoreNative64(status->data() + 88, uint64_t(done.time / 100));
    if (ring.WithTimecode() && done.timecode) {
        StoreNative32(status->data() + 100, done.rp188[0] | kSimRp188Received);
        StoreNative32(status->data() + 104, done.rp188[1]);
        StoreNative32(status->data() + 108, done.rp188[2]);
    }
    StoreNative32(status->data() + 152, uint32_t(moved));
    // Only frame-buffer channel 1 has its timecode bit kept here. It is cleared as well as set, so
    // it tells about the latest frame.
    if (ring.FrameBufferChannel() == 1) {
        uint32_t& reg29 = m_regs[SimReg::kTimecodeRegister];
        reg29 = (reg29 & ~SimReg::kTimecodeReceivedBit) |
                (ring.WithTimecode() && done.timecode ? SimReg::kTimecodeReceivedBit : 0);
    }
    // The frame leaves the ring only now that the transfer has succeeded. Every earlier failure
    // leaves the ring's count alone, and the epoch check means this is still the frame that was
    // copied.
    ring.TakeCompleted();
    ring.NoteTransfer(m_clock.Now());
    ring.CountAudio(moved / sampleBytes);
    return kDriverSuccess;
}

uint32_t SimCard::PlayoutTransfer(SimRing& ring, const SimTransfer& t, std::vector<uint8_t>* status,
                                  std::unique_lock<SimMutex>& lock) {
    // The on-air frame is not counted; one slot stays free for it.
    if (ring.Level() >= ring.Size() - 1) return kDriverNotReady;
    const uint32_t frame = ring.NextFree();
    const uint64_t epoch = ring.Epoch();
    const SimRingGeometry& g = ring.Geometry();
    uint8_t* card = FrameAddress(g, frame);
    const uint64_t bytes = std::min<uint64_t>(t.videoBytes, FrameSpace(g));
    // Decided while locked. With audio off the host's samples are ignored, and the status then
    // reports 0 audio bytes.
    const bool withAudio = ring.WithAudio() && AudioEnabled(ring.FrameBufferChannel());
    std::vector<uint8_t> audio;
    lock.unlock();
    if (bytes > 0) CopyFrame(card, t.video, bytes, false, t.bottomUp, t.rowBytes);
    // Collected in a local, so the slot is not changed until the epoch shows that the ring is
    // still the same.
    if (withAudio && t.audioBytes > 0) audio.assign(t.audio, t.audio + t.audioBytes);
    lock.lock();
    if (ring.Epoch() != epoch) return kDriverNotReady;

    SimSlot& slot = ring.Slot(frame);
    slot.stamp = t.stamp;
    slot.time = m_clock.Now();
    // Tells a render begun for the slot's earlier content that its result no longer counts.
    ++slot.version;
    slot.picture.reset();
    // With no picture and this flag set, DrawSlot leaves the host's bytes alone.
    slot.drawn = true;
    slot.timecode = ring.WithTimecode();
    for (int i = 0; i < 3; ++i) slot.rp188[i] = ring.WithTimecode() ? t.rp188[i] : 0;
    slot.audio = std::move(audio);
    slot.audioChannels = t.audioChannels ? t.audioChannels : AudioChannels(ring.FrameBufferChannel());
    // Comes after the slot is complete, as a queued frame is free to go on air.
    ring.Queue(frame);
    ring.NoteTransfer(slot.time);
    std::fill(status->begin(), status->begin() + kTransferStatusBytes, 0);
    StoreNative32(status->data() + 8, frame);
    StoreNative64(status->data() + 88, uint64_t(slot.time / 100));
    StoreNative32(status->data() + 152, uint32_t(slot.audio.size()));
    return kDriverSuccess;
}

// ---- Interrupts ----

bool SimCard::InputFeeds(int input, const SimFrameLayout& layout) const {
    const SimInputConfig& in = m_inputs[input];
    // An attached source can report a missing signal, which overrides the configured format.
    if (m_inputSources[input] && !m_sourceFrames[input].signal) return false;
    uint32_t reg0 = 0;
    bool quad = false;
    if (in.format == 0 || !SimFormatRegisters(in.format, &reg0, &quad)) return false;
    const SimVideoTiming signal = SimDeriveTiming(reg0, quad ? SimReg::kQuadBit : 0);
    const SimVideoTiming& card = m_timing.Timing();
    // What the wire tells: the raster (the card's VANC forms frame the same
    // picture), the frame rate and the scan. 1080p on either standard is
    // the same signal.
    const bool sameRaster = signal.width == card.width && signal.lines == card.lines;
    // Rates are compared by cross-multiplying, without rounding: 30000/1001 against 30/1 gives
    // 30000 and 30030, so they differ, while 60/2 and 30/1 both give 60.
    const bool sameRate = signal.frameRateNum * card.frameRateDen == card.frameRateNum * signal.frameRateDen &&
                          signal.fieldsPerFrame == card.fieldsPerFrame;
    // The ring takes frames of the layout it was set up with.
    return card.valid && signal.valid && sameRaster && sameRate &&
           layout == SimComputeLayout(card, layout.frameBuffer);
}

// Describes the frame that just arrived instead of drawing it. This runs at an interrupt, so the
// slot gets only a picture reference and a number, and the pixels are made when a transfer or DMA
// asks.
void SimCard::FillCaptured(const SimRing& ring, int input, SimSlot& slot) {
    const SimInputConfig& in = m_inputs[input];
    // Counts the input's frames whether or not they were captured, so a dropped frame leaves a gap
    // in number, timecode and sound, as on a real signal.
    const uint64_t n = m_inputFrames[input];
    const SimVideoTiming& timing = m_timing.Timing();
    slot.frameNumber = in.firstFrame + n;
    slot.picture = Picture(ring.Geometry().layout, in.anc);
    slot.timecode = in.timecode;
    if (m_inputSources[input]) {
        // A source gives the frame and its label; the picture and sound
        // stay the generator's.
        const SimInputFrame& from = m_sourceFrames[input];
        slot.frameNumber = from.frameNumber;
        slot.timecode = true;
        const uint32_t rate = SimTimecodeRate(timing.frameRateNum, timing.frameRateDen, from.dropFrame);
        SimRp188Words(from.timecodeCount, rate, slot.rp188);
    } else if (in.timecode) {
        const uint32_t rate = SimTimecodeRate(timing.frameRateNum, timing.frameRateDen, in.dropFrame);
        SimRp188Words(uint32_t(in.timecodeStart + n), rate, slot.rp188);
    } else {
        std::fill(std::begin(slot.rp188), std::end(slot.rp188), 0);
    }
    slot.audioChannels = AudioChannels(ring.FrameBufferChannel());
    if (!ring.WithAudio() || !AudioEnabled(ring.FrameBufferChannel())) return;
    // The frame's share of a continuous 48 kHz signal.
    const uint64_t begin = SimAudioSamplesBefore(n, timing.frameRateNum, timing.frameRateDen);
    const uint64_t end = SimAudioSamplesBefore(n + 1, timing.frameRateNum, timing.frameRateDen);
    // 1602 samples of 8 channels take 1602 * 8 * 4 = 51264 bytes.
    slot.audio.resize((end - begin) * slot.audioChannels * 4);
    SimToneSamples(slot.audioChannels, begin, end - begin, in.audioCounter, slot.audio.data());
}

void SimCard::StepRings(const SimInterrupt& irq) {
    // Rings see every interrupt, while all that follows happens at frame boundaries only.
    for (SimRing& ring : m_rings) EmitAir(ring, ring.OnInterrupt(irq.time));
    if (!irq.frameBoundary) return;
    for (int i = 0; i < 2; ++i) {
        if (m_inputSources[i] && m_inputs[i].format != 0) {
            // Reset before the call, so nothing of the previous frame shows through where a source
            // leaves a field unset. This runs before the rings step, because InputFeeds and
            // FillCaptured read the result.
            m_sourceFrames[i] = SimInputFrame();
            m_inputSources[i]->OnFrameStart(irq.time, &m_sourceFrames[i]);
        }
    }
    for (SimRing& ring : m_rings) {
        if (!ring.HasBounds()) continue;
        if (ring.IsCapture()) {
            // Capture channel 2 takes input 1, channel 3 input 2.
            const int input = ring.Channel() == 2 ? 0 : 1;
            const bool feeds = InputFeeds(input, ring.Geometry().layout);
            // The ring decides whether a slot is free and calls back to have it filled.
            ring.StepCapture(irq.time, feeds, [&](SimSlot& slot) { FillCaptured(ring, input, slot); });
        } else {
            EmitAir(ring, ring.StepPlayout(irq.time));
        }
    }
    // The inputs' signals run on whatever the card does with them.
    for (int i = 0; i < 2; ++i) {
        // Advanced after the rings have stepped, so both the first capture and its sound start
        // from frame 0 of the input.
        if (m_inputs[i].format != 0) ++m_inputFrames[i];
    }
    m_ringCv.NotifyAll();
}

void SimCard::EmitAir(SimRing& ring, const SimAirFrame& air) {
    // Callers pass on whatever the ring returned, for capture rings too; results without a frame
    // on air end here.
    if (!air.valid || ring.IsCapture() || !ring.Contains(air.slot)) return;
    SimSink& sink = m_sinks[ring.Channel()];
    const SimSlot& slot = ring.Slot(air.slot);
    const uint32_t fbChannel = ring.FrameBufferChannel();
    // Timecode goes out where the channel's timecode is enabled (register 0
    // bit 28 or 29).
    const bool timecodeOut = ring.WithTimecode() && (m_regs[SimReg::kFormat] & (1u << (27 + fbChannel))) != 0;
    SimSinkFrame frame;
    SimSinkRecord& r = frame.record;
    r.time = air.time;
    r.stamp = slot.stamp;
    for (int i = 0; i < 3; ++i) r.rp188[i] = timecodeOut ? slot.rp188[i] : 0;
    r.repeat = air.repeat;
    r.slot = air.slot;
    // A repeat sends no new samples, so its record counts none and the totals aren't doubled.
    r.audioBytes = air.repeat ? 0 : uint32_t(slot.audio.size());
    // Copying a picture at each frame is costly, so a sink that only keeps records is spared it.
    if (sink.WantsBytes()) {
        const SimRingGeometry& g = ring.Geometry();
        frame.layout = g.layout;
        const uint8_t* card = FrameAddress(g, air.slot);
        // Starts from a buffer the sink supplies, so that assign can reuse its capacity.
        frame.video = sink.Buffer();
        frame.video.assign(card, card + g.layout.pictureBytes);
        frame.audioChannels = slot.audioChannels;
        if (!air.repeat) {
            frame.audio = slot.audio;
        } else if (ring.WithAudio() && AudioEnabled(fbChannel)) {
            // A repeated frame sounds silent for a frame's time.
            const SimVideoTiming& timing = m_timing.Timing();
            const SimRingInfo info = ring.Info();
            // The frame's place in the run, counted from frames processed and dropped, picks its
            // share of samples in the same way as for captured audio. The sum is taken in 64 bits
            // so that it can't wrap.
            const uint64_t k = uint64_t(info.processed) + info.dropped;
            const uint64_t samples = SimAudioSamplesBefore(k + 1, timing.frameRateNum, timing.frameRateDen) -
                                     SimAudioSamplesBefore(k, timing.frameRateNum, timing.frameRateDen);
            frame.audio.assign(samples * slot.audioChannels * 4, 0);
        }
    }
    sink.Add(std::move(frame));
}
