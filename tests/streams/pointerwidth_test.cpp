// Addresses above 4 GiB travel whole through the records that carry them.
#include "streams/records/databuffer.h"
#include "streams/records/datacontrol.h"
#include "streams/records/datavideoimage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/mman.h>

namespace {

// The cast comes before the shift because a plain 1 is 32 bits wide and cannot be shifted by 32.
// The result is the lowest address that needs a 33rd bit, so anything at or above it changes when
// it passes through a 32-bit field.
constexpr uint64_t k4GiB = uint64_t(1) << 32;

// A page mapped far above 4 GiB (a hint; the kernel honours it when the
// range is free, which it is in a fresh test process).
class HighPage {
public:
    // Tries the hints in turn and keeps the first mapping that lands high enough. When none does,
    // m_page stays null, so a test has to check get() before using the page.
    HighPage() {
        for (uint64_t hint : {uint64_t(0x3a0000000000), uint64_t(0x200000000), uint64_t(0x7e0000000000)}) {
            void* p = mmap(reinterpret_cast<void*>(hint), kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                           -1, 0);
            if (p == MAP_FAILED) continue;
            // The address that came back is tested, not the hint: without MAP_FIXED the kernel may
            // place the page elsewhere. A page that landed too low is unmapped before the next
            // hint is tried.
            if (reinterpret_cast<uint64_t>(p) >= k4GiB) {
                m_page = static_cast<uint8_t*>(p);
                return;
            }
            munmap(p, kSize);
        }
    }
    ~HighPage() {
        if (m_page) munmap(m_page, kSize);
    }
    // The pointer is borrowed; it is valid for as long as the HighPage lives.
    uint8_t* get() const { return m_page; }
    static constexpr size_t kSize = 4096;

private:
    uint8_t* m_page = nullptr;
};

// Callback leaves its argument here, so the test can tell that the pointer it got back from the
// record really reaches the function.
int g_called = 0;
void Callback(int64_t context) { g_called = int(context); }

TEST(PointerWidthTest, BufferRecordCarriesAHighAddress) {
    HighPage page;
    ASSERT_NE(nullptr, page.get());
    ASSERT_GE(reinterpret_cast<uint64_t>(page.get()), k4GiB);

    StreamsDataBuffer buffer;
    ASSERT_EQ(STREAMS_OK,
              buffer.SetType64(StreamsDataBuffer::Address, int64_t(reinterpret_cast<intptr_t>(page.get()))));
    ASSERT_EQ(STREAMS_OK, buffer.SetType64(StreamsDataBuffer::Length, HighPage::kSize));
    EXPECT_EQ(reinterpret_cast<intptr_t>(page.get()), buffer.GetTypePointer(StreamsDataBuffer::Address));

    // The copy points at the same bytes; writing through it reaches the page.
    StreamsDataBuffer copy;
    ASSERT_EQ(STREAMS_OK, buffer.Query(&copy));
    EXPECT_EQ(buffer.GetTypePointer(StreamsDataBuffer::Address), copy.GetTypePointer(StreamsDataBuffer::Address));
    // Length was set on the original record and never on the copy, so a fill that reaches all 4096
    // bytes shows that Query carried the length over as well as the address.
    ASSERT_EQ(STREAMS_OK, copy.SetType64(StreamsDataBuffer::Fill, 0x5A));  // fill
    for (size_t i = 0; i < HighPage::kSize; ++i) ASSERT_EQ(0x5A, page.get()[i]) << i;
}

TEST(PointerWidthTest, CommandCallbackAndContextSurviveACopy) {
    HighPage page;
    ASSERT_NE(nullptr, page.get());
    StreamsDataControl command(1, kCommandStartEdit);
    command.SetType64(StreamsDataControl::Callback, int64_t(reinterpret_cast<intptr_t>(&Callback)));
    command.SetType64(StreamsDataControl::CallbackContext, int64_t(reinterpret_cast<intptr_t>(page.get())));

    StreamsDataControl received;
    ASSERT_EQ(STREAMS_OK, received.Set(&command));
    auto* fn = reinterpret_cast<void (*)(int64_t)>(received.GetTypePointer(StreamsDataControl::Callback));
    // This has to be an ASSERT: a pointer that lost its upper half must stop the test here, before
    // fn is called through it.
    ASSERT_EQ(&Callback, fn);
    EXPECT_EQ(reinterpret_cast<intptr_t>(page.get()), received.GetTypePointer(StreamsDataControl::CallbackContext));
    fn(7);
    EXPECT_EQ(7, g_called);

    // An address value above 4 GiB in the callback slot itself.
    received.SetType64(StreamsDataControl::Callback, int64_t(reinterpret_cast<intptr_t>(page.get())));
    StreamsDataControl again;
    // CopyProperties takes the source first and the target second, and here the object it is
    // called on is also the target.
    again.CopyProperties(&received, &again);
    EXPECT_EQ(reinterpret_cast<intptr_t>(page.get()), again.GetTypePointer(StreamsDataControl::Callback));
}

TEST(PointerWidthTest, PictureAddressIsWhole) {
    StreamsDataVideoImage image;
    // Setting Size gives the record its picture memory, so it comes before the address is read and
    // before 4096 bytes are written there.
    ASSERT_EQ(STREAMS_OK, image.SetType64(StreamsDataVideoImage::Size, 4096));
    EXPECT_EQ(reinterpret_cast<intptr_t>(image.GetPicture()), image.GetTypePointer(StreamsDataVideoImage::Picture));
    std::memset(reinterpret_cast<void*>(image.GetTypePointer(StreamsDataVideoImage::Picture)), 1,
                4096);  // writable, whole
}

}  // namespace
