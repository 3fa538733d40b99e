// How control requests reach a card and how they are refused.
#include "tests/driver/support/rawcard.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <thread>

namespace {

// Opens one card as board type 256 and one as type 8, so each test can send the same request to
// both and see which codes either takes. Requests go straight to DriverPort::Ioctl where the raw
// bytes matter and through RawCard elsewhere.
class Transport : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        card = sim().AddCard(SimCardConfig());
        ASSERT_NE(card, 0);
        SimCardConfig oemConfig;
        ASSERT_TRUE(SimCardConfig::Preset("oem", &oemConfig));
        oemCard = sim().AddCard(oemConfig);
        ASSERT_TRUE(raw.Open(256, 0));
        ASSERT_TRUE(oem.Open(8, 0));
    }

    // A register read of register 50, sent with the given code.
    uint32_t SendRead(const RawCard& target, uint32_t code, std::vector<uint8_t> block,
                      uint32_t outLen) {
        // The block serves as input and output at once, so it must be at least outLen long. It
        // only ever grows: a block of 40 sent with outLen 16 still goes in whole.
        block.resize(std::max<size_t>(block.size(), outLen));
        uint32_t returned = 0;
        if (DriverPort::Ioctl(target.Handle(), code, block.data(), uint32_t(block.size()), block.data(),
                              outLen, &returned)) {
            return kDriverSuccess;
        }
        // Must be read on the calling thread straight after the failed call, as the error is kept
        // per thread.
        return DriverPort::LastError();
    }

    SimCardId card = 0;
    SimCardId oemCard = 0;
    RawCard raw;
    RawCard oem;
};

TEST_F(Transport, RefusedRequests) {
    // A valid 40-byte read that the cases below spoil one field at a time: GUID at 0, flags at 20,
    // register at 24, value at 28, mask at 32, shift at 36.
    auto read50 = [this](const RawCard& r) {
        std::vector<uint8_t> b = r.Block(0, 1, 40);
        Put32(&b, 24, 50);
        Put32(&b, 32, 0xFFFFFFFF);
        return b;
    };
    struct Case {
        const char* what;
        std::function<uint32_t()> send;
        uint32_t error;
    };
    // A request's code is 0x221800 plus four times its Id, so 0x221802 falls between two Ids and
    // 0x221804 is Id 1, which the block's Id 0 contradicts. Code 0x2F0003 carries the same request
    // for the type-8 card, and neither card takes the other's code.
    const Case cases[] = {
        {"direct code", [&] { return SendRead(raw, 0x221800, read50(raw), 40); }, kDriverSuccess},
        {"property request on a type-8 card", [&] { return SendRead(oem, 0x2F0003, read50(oem), 40); },
         kDriverSuccess},
        {"property request on a type-256 card", [&] { return SendRead(raw, 0x2F0003, read50(raw), 40); },
         kDriverNotSupported},
        {"direct code on a type-8 card", [&] { return SendRead(oem, 0x221800, read50(oem), 40); },
         kDriverNotSupported},
        {"code off the grid", [&] { return SendRead(raw, 0x221802, read50(raw), 40); }, kDriverNotSupported},
        {"code beyond request 18", [&] { return SendRead(raw, 0x221800 + 4 * 19, read50(raw), 40); },
         kDriverNotSupported},
        {"code of another Id", [&] { return SendRead(raw, 0x221804, read50(raw), 40); },
         kDriverInvalidParameter},
        {"GUID of another board type",
         [&] {
             // Only the first 16 bytes change; the rest of the request stays valid for this card.
             std::vector<uint8_t> b = read50(raw);
             const DriverGuid other = TestBoardGuid(8);
             std::memcpy(b.data(), &other, 16);
             return SendRead(raw, 0x221800, b, 40);
         },
         kDriverInvalidParameter},
        {"header cut short",
         [&] {
             std::vector<uint8_t> b = read50(raw);
             // Ends just before the flags at offset 20.
             b.resize(20);
             return SendRead(raw, 0x221800, b, 20);
         },
         kDriverBufferTooSmall},
        {"register block cut short",
         [&] {
             std::vector<uint8_t> b = read50(raw);
             // Ends just before the shift at offset 36, so the header is whole but the register
             // fields are not.
             b.resize(36);
             return SendRead(raw, 0x221800, b, 36);
         },
         kDriverBufferTooSmall},
        {"no room for the answer", [&] { return SendRead(raw, 0x221800, read50(raw), 16); },
         kDriverBufferTooSmall},
        {"flags 0",
         [&] {
             std::vector<uint8_t> b = read50(raw);
             Put32(&b, 20, 0);
             return SendRead(raw, 0x221800, b, 40);
         },
         kDriverInvalidParameter},
        {"flags 3",
         [&] {
             std::vector<uint8_t> b = read50(raw);
             Put32(&b, 20, 3);
             return SendRead(raw, 0x221800, b, 40);
         },
         kDriverInvalidParameter},
        {"shift 32",
         [&] {
             std::vector<uint8_t> b = read50(raw);
             // The first shift outside a 32-bit word; 31 is the last inside it.
             Put32(&b, 36, 32);
             return SendRead(raw, 0x221800, b, 40);
         },
         kDriverInvalidParameter},
        {"no input buffer",
         [&] {
             uint32_t returned = 0;
             std::vector<uint8_t> out(40);
             return DriverPort::Ioctl(raw.Handle(), 0x221800, nullptr, 40, out.data(), 40, &returned)
                        ? kDriverSuccess
                        : DriverPort::LastError();
         },
         kDriverInvalidParameter},
    };
    for (const Case& c : cases) EXPECT_EQ(c.send(), c.error) << c.what;

    // Requests that reach no simulated function.
    for (uint32_t id : {1u, 10u, 12u, 13u, 14u, 15u, 16u, 18u}) {
        // The block's Id matches the code, so a mismatch cannot be the cause of the refusal.
        std::vector<uint8_t> b = raw.Block(id, 1, 1056);
        EXPECT_EQ(SendRead(raw, 0x221800 + 4 * id, b, 1056), kDriverNotSupported) << id;
    }
}

// Uses separate input and output buffers, unlike SendRead, so that a write to the wrong one shows.
TEST_F(Transport, AnswerGoesToTheOutputBufferOnlyOnSuccess) {
    std::vector<uint8_t> in = raw.Block(0, 1, 40);
    Put32(&in, 24, 50);
    // Mask 0xFFFF0000 with shift 16 brings the register's upper half down, so the answer is 0x1026
    // and not 0x10260000.
    Put32(&in, 32, 0xFFFF0000);
    Put32(&in, 36, 16);
    std::vector<uint8_t> out(40, 0xAB);
    uint32_t returned = 0;
    ASSERT_TRUE(DriverPort::Ioctl(raw.Handle(), 0x221800, in.data(), 40, out.data(), 40, &returned));
    EXPECT_EQ(returned, 40u);
    EXPECT_EQ(Get32(out, 28), 0x1026u);
    EXPECT_EQ(Get32(in, 28), 0u);  // the input is the caller's and stays as it was

    // The pattern is laid down again and `returned` set to 77, so that the failed call must be
    // seen to clear the count and leave all 40 bytes alone.
    std::fill(out.begin(), out.end(), 0xAB);
    Put32(&in, 24, 5000);
    returned = 77;
    EXPECT_FALSE(DriverPort::Ioctl(raw.Handle(), 0x221800, in.data(), 40, out.data(), 40, &returned));
    EXPECT_EQ(DriverPort::LastError(), kDriverInvalidParameter);
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(out, std::vector<uint8_t>(40, 0xAB));
}

// The arguments are card, Id, which request fails first, error and how many fail. Register reads
// and writes share Id 0: the read and the write below are requests 1 and 2, the next read and
// write are 3 and 4 and fail, and the fifth passes.
TEST_F(Transport, FailTheNthRequestOfAnId) {
    ASSERT_TRUE(sim().FailRequest(card, 0, 3, kDriverNotReady, 2));
    uint32_t v = 0;
    EXPECT_TRUE(raw.ReadReg(50, &v));
    EXPECT_TRUE(raw.ConfigureInterrupt(true, 0));  // another Id does not count
    EXPECT_TRUE(raw.WriteReg(100, 1));
    EXPECT_FALSE(raw.ReadReg(50, &v));
    EXPECT_EQ(DriverPort::LastError(), kDriverNotReady);
    EXPECT_FALSE(raw.WriteReg(100, 2));
    EXPECT_EQ(raw.Reg(100), 1u);  // the failed write did nothing
    EXPECT_TRUE(raw.ReadReg(50, &v));
    // Only this card's requests count.
    ASSERT_TRUE(sim().FailRequest(card, 0, 1, kDriverTimeout));
    EXPECT_TRUE(oem.ReadReg(50, &v));
    // The other card's read has not used up the failure, so it strikes this card's first request.
    EXPECT_FALSE(raw.ReadReg(50, &v));
    EXPECT_EQ(DriverPort::LastError(), kDriverTimeout);
}

TEST_F(Transport, LastErrorIsPerThreadAndHasText) {
    uint32_t v = 0;
    EXPECT_FALSE(raw.ReadReg(9999, &v));
    EXPECT_EQ(DriverPort::LastError(), kDriverInvalidParameter);
    // Starts at a value the thread must overwrite, so the check after the join proves that it got
    // there.
    uint32_t other = 1;
    std::thread([&] {
        ASSERT_TRUE(raw.ReadReg(50, &v));
        other = DriverPort::LastError();
    }).join();
    EXPECT_EQ(other, kDriverSuccess);
    EXPECT_EQ(DriverPort::LastError(), kDriverInvalidParameter);

    // A set drops duplicates, so seven entries mean seven different texts.
    std::set<std::string> texts;
    for (uint32_t code : {kDriverInvalidParameter, kDriverNotReady, kDriverNoData, kDriverBufferTooSmall,
                          kDriverNotSupported, kDriverDeviceRemoved, kDriverTimeout}) {
        const std::string text = DriverPort::ErrorText(code);
        EXPECT_FALSE(text.empty());
        texts.insert(text);
    }
    EXPECT_EQ(texts.size(), 7u);
    // A code without a text of its own still has its number in the answer.
    EXPECT_NE(DriverPort::ErrorText(123456).find("123456"), std::string::npos);
}

TEST_F(Transport, ConcurrentMaskedWritesKeepEachOthersBits) {
    // Four threads each own one byte of register 100 and count it up with
    // masked writes while the clock raises interrupts: a driver whose
    // read-modify-write is not atomic loses other threads' bytes.
    ASSERT_TRUE(sim().SetClockMode(SimClockMode::kScaled, 50));
    // The clock needs a valid format and an enabled interrupt, or the writes below would run
    // without interrupts in between.
    ASSERT_TRUE(raw.WriteReg(0, kReg0_1080i2997));
    ASSERT_TRUE(raw.ConfigureInterrupt(true, 0));
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            // Each thread works through its own handle, so the writes meet in the driver and not
            // in a shared RawCard.
            RawCard own;
            ASSERT_TRUE(own.Open(256, 0));
            for (uint32_t i = 1; i <= 2000; ++i) {
                // Thread 2, for instance, writes with mask 0x00FF0000 and shift 16. The count
                // wraps past 0xFF seven times and ends on 2000 - 7 * 256 = 208, which is 0xD0.
                ASSERT_TRUE(own.WriteReg(100, i & 0xFF, 0xFFu << (8 * t), 8 * t));
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(raw.Reg(100), 0xD0D0D0D0u);  // 2000 & 0xFF in every byte
}

}  // namespace
