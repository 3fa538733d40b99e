// A stream of equal pictures allocates its picture block once. The global
// allocation functions of this test program are replaced by counting ones,
// so the count comes from outside the code under test.
#include "streams/records/datablip.h"
#include "streams/records/datavideoimage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Counts allocations of at least kLarge bytes while counting is on.
constexpr size_t kLarge = 64 * 1024;
// Starts false, so allocations made outside a CountLargeAllocations scope go uncounted. Both
// globals are atomics because operator new can be called on several threads at once.
std::atomic<bool> g_counting{false};
std::atomic<int> g_largeAllocations{0};

// Judges the requested size before the allocation is tried, so a request that then fails is still
// tallied. The limit is inclusive: 65536 bytes count, 65535 do not. It must not allocate, as it
// runs inside operator new and would call itself again.
void Count(size_t size) {
    if (g_counting.load(std::memory_order_relaxed) && size >= kLarge) {
        g_largeAllocations.fetch_add(1, std::memory_order_relaxed);
    }
}

void* CountedAlloc(size_t size) {
    Count(size);
    // malloc(0) may return null, which the throwing forms would take for exhausted memory, so zero
    // bytes become one.
    return std::malloc(size ? size : 1);
}

// Picture blocks come aligned to huge pages.
void* CountedAlignedAlloc(size_t size, std::align_val_t alignment) {
    Count(size);
    void* p = nullptr;
    // posix_memalign rejects alignments below the size of a pointer, so a smaller one is raised to
    // that. Its blocks are released with free, which is why the aligned deletes below can share
    // std::free with the plain ones.
    return posix_memalign(&p, std::max(size_t(alignment), sizeof(void*)), size ? size : 1) == 0 ? p : nullptr;
}

// Scope guard around the shared globals. Keep one alive at a time: a second would zero the tally
// of the first, and its destructor would stop counting for both.
class CountLargeAllocations {
public:
    CountLargeAllocations() {
        g_largeAllocations = 0;
        g_counting = true;
    }
    ~CountLargeAllocations() { g_counting = false; }
    int Count() const { return g_largeAllocations.load(); }
};

}  // namespace

// The replacements pair malloc with free; the compiler's check for
// mismatched pairs cannot see through the replacement.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size) {
    // The throwing forms may not return null, so a failed allocation becomes bad_alloc here, while
    // the nothrow forms hand the null back.
    if (void* p = CountedAlloc(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) {
    if (void* p = CountedAlloc(size)) return p;
    throw std::bad_alloc();
}
void* operator new(size_t size, const std::nothrow_t&) noexcept { return CountedAlloc(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return CountedAlloc(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

// Over-aligned requests take these overloads; without them, blocks with extended alignment would
// miss the tally.
void* operator new(size_t size, std::align_val_t a) {
    if (void* p = CountedAlignedAlloc(size, a)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size, std::align_val_t a) {
    if (void* p = CountedAlignedAlloc(size, a)) return p;
    throw std::bad_alloc();
}
void* operator new(size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return CountedAlignedAlloc(size, a);
}
void* operator new[](size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return CountedAlignedAlloc(size, a);
}
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

#pragma GCC diagnostic pop

namespace {

TEST(CopyAllocationTest, HundredCopiesOfEqualPicturesAllocateOnce) {
    // 4147200 bytes, far above the 65536 limit, so a new picture block is certain to be seen.
    const int64_t size = 1920 * 1080 * 2;
    StreamsDataVideoImage source;
    ASSERT_EQ(STREAMS_OK, source.SetType64(StreamsDataVideoImage::Size, size));
    source.SetType64(StreamsDataVideoImage::SideDataSize, 86);  // side data rides along
    StreamsDataVideoImage copy;

    // Counting begins after the source has its block, so the one allocation expected below is the
    // copy's first.
    CountLargeAllocations counter;
    for (int i = 0; i < 100; ++i) {
        // A new first byte in each pass shows that the picture data really is copied again, since
        // a skipped copy would also keep the count at one.
        source.GetPicture()[0] = uint8_t(i);
        ASSERT_EQ(STREAMS_OK, source.Query(&copy));
        ASSERT_EQ(uint8_t(i), copy.GetPicture()[0]);
        copy.Stamp();  // a pool slot being reused keeps its block
    }
    EXPECT_EQ(1, counter.Count());
}

TEST(CopyAllocationTest, ReusedPoolSlotsDoNotAllocate) {
    StreamsDataVideoImage image;
    StreamsDataBlip blip;
    ASSERT_EQ(STREAMS_OK, image.SetType64(StreamsDataVideoImage::Size, 1 << 20));
    ASSERT_EQ(STREAMS_OK, blip.SetType64(StreamsDataBlip::Size, 1 << 17));

    // Both blocks exist by now. At 1048576 and 131072 bytes they exceed the limit, so replacing
    // either would raise the count above zero.
    CountLargeAllocations counter;
    for (int i = 0; i < 100; ++i) {
        image.Stamp();
        ASSERT_EQ(STREAMS_OK, image.SetType64(StreamsDataVideoImage::Size, 1 << 20));
        ASSERT_EQ(STREAMS_OK, blip.SetType64(StreamsDataBlip::Size, 1 << 17));
    }
    EXPECT_EQ(0, counter.Count());
}

// Guards the zero expected in the test above: it proves that a first picture block of the same
// size does reach the counting operators.
TEST(CopyAllocationTest, CounterSeesLargeAllocations) {
    CountLargeAllocations counter;
    StreamsDataVideoImage image;
    ASSERT_EQ(STREAMS_OK, image.SetType64(StreamsDataVideoImage::Size, 1 << 20));
    EXPECT_EQ(1, counter.Count());
}

}  // namespace
