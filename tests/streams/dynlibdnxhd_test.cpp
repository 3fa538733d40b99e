// The DNxHD loader against the stand-in library built with the tests: the
// library's set-up is shared and counted, every user has a codec instance of
// its own, and the library's own failures reach the caller.
#include "streams/dynlib/dynlibdnxhd.h"
#include "tests/streams/testlibs/dynlibtestutil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace dynlibtest;

namespace {

class DnxHdTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_library.ok());
        m_initializeCalls = m_library.Get<int (*)()>("dnxhdStandinInitializeCalls");
        m_cleanUpCalls = m_library.Get<int (*)()>("dnxhdStandinCleanUpCalls");
        m_initialised = m_library.Get<int (*)()>("dnxhdStandinInitialised");
        m_liveCodecs = m_library.Get<int (*)()>("dnxhdStandinLiveCodecs");
        m_failInitialize = m_library.Get<void (*)(int)>("dnxhdStandinFailInitialize");
        m_failCreate = m_library.Get<void (*)(int)>("dnxhdStandinFailCreate");
        ASSERT_TRUE(m_initializeCalls && m_cleanUpCalls && m_initialised && m_liveCodecs && m_failInitialize &&
                    m_failCreate);
    }

    // A picture encoded by one user and decoded by another must survive.
    static bool SetUpEncoder(DynlibDnxHd& dnx) {
        return dnx.dnxhdPopulateUncompInfo(1, 2, 64, 1, 0) && dnx.dnxhdSetCompressionID(1237) &&
               dnx.dnxhdSetInputOutputDataTypes(1) && dnx.dnxhdSetRowBytesForEncode(3840) &&
               dnx.dnxhdSetNumThreadsForEncode(8);
    }
    static bool SetUpDecoder(DynlibDnxHd& dnx) {
        return dnx.dnxhdPopulateUncompInfo(1, 2, 64, 1, 0) && dnx.dnxhdSetCompressionID(1237) &&
               dnx.dnxhdSetInputOutputDataTypes(2) && dnx.dnxhdSetRowBytesForDecode(3840) &&
               dnx.dnxhdSetNumThreadsForDecode(4);
    }

    const std::string m_folder = TestLibs("dnxhd");
    ProgramFolder m_programFolder{m_folder};
    // Keeps the stand-in in memory between loaders, so its counters last.
    Library m_library{m_folder + "/" + DnxHdName()};
    int (*m_initializeCalls)() = nullptr;
    int (*m_cleanUpCalls)() = nullptr;
    int (*m_initialised)() = nullptr;
    int (*m_liveCodecs)() = nullptr;
    void (*m_failInitialize)(int) = nullptr;
    void (*m_failCreate)(int) = nullptr;
};

TEST_F(DnxHdTest, TwoUsersEachHoldTheirOwnCodecInstance) {
    auto encoder = std::make_unique<DynlibDnxHd>();
    auto decoder = std::make_unique<DynlibDnxHd>();
    ASSERT_TRUE(encoder->Open(Key(DynlibDnxHd::kKey)));
    ASSERT_TRUE(decoder->Open(Key(DynlibDnxHd::kKey)));
    EXPECT_EQ(m_initializeCalls(), 1) << "the library is initialised once for both";
    EXPECT_EQ(m_liveCodecs(), 2);
    ASSERT_NE(encoder->Codec(), nullptr);
    ASSERT_NE(decoder->Codec(), nullptr);
    EXPECT_NE(encoder->Codec(), decoder->Codec());

    // Set up side by side: one codec set up for decoding must not undo the
    // other's set-up for encoding.
    ASSERT_TRUE(SetUpEncoder(*encoder));
    ASSERT_TRUE(SetUpDecoder(*decoder));
    int32_t v[6] = {};
    EXPECT_TRUE(decoder->dnxhdGetAPIVersion(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]));
    EXPECT_EQ(v[0], 2);
    EXPECT_EQ(v[5], 7);

    const uint32_t maxSize = encoder->dnxhdGetMaxCompressedBufferSize();
    ASSERT_GT(maxSize, 0u);
    std::string packed(maxSize, '\0');
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        std::string picture(3840 * 4, char('a' + frame));
        uint32_t size = 0;
        ASSERT_TRUE(encoder->dnxhdEncodeFrame(picture.data(), packed.data(), uint32_t(picture.size()), maxSize, &size));
        ASSERT_GT(size, 0u);
        std::string decoded(64, '\0');
        ASSERT_TRUE(decoder->dnxhdDecodeFrame(packed.data(), size, decoded.data(), uint32_t(decoded.size())));
        // Encoding the same picture twice gives the same frame.
        std::string again(maxSize, '\0');
        uint32_t againSize = 0;
        ASSERT_TRUE(
            encoder->dnxhdEncodeFrame(picture.data(), again.data(), uint32_t(picture.size()), maxSize, &againSize));
        EXPECT_EQ(packed.substr(0, size), again.substr(0, againSize));
    }

    // The first user leaves: the second keeps working on the library.
    encoder.reset();
    EXPECT_EQ(m_liveCodecs(), 1);
    EXPECT_EQ(m_cleanUpCalls(), 0);
    EXPECT_EQ(m_initialised(), 1);
    uint8_t small[8];
    EXPECT_FALSE(decoder->dnxhdDecodeFrame(packed.data(), 4, small, sizeof small)) << "too short: the library refuses";
    EXPECT_TRUE(decoder->dnxhdSetCompressionID(1237));

    // The last user leaves: the library is cleaned up once.
    decoder->Unload();
    EXPECT_EQ(m_liveCodecs(), 0);
    EXPECT_EQ(m_cleanUpCalls(), 1);
    EXPECT_EQ(m_initialised(), 0);
    EXPECT_FALSE(decoder->dnxhdSetCompressionID(1237)) << "no codec instance after Unload";

    // A new user starts the library afresh.
    DynlibDnxHd third;
    ASSERT_TRUE(third.Open(Key(DynlibDnxHd::kKey)));
    EXPECT_EQ(m_initializeCalls(), 2);
    EXPECT_TRUE(SetUpEncoder(third));
}

// The wrappers report the library's own failures instead of passing them off
// as success: an encode the codec was not set up for answers false.
TEST_F(DnxHdTest, TheLibrarysFailuresReachTheCaller) {
    DynlibDnxHd dnx;
    ASSERT_TRUE(dnx.Open(Key(DynlibDnxHd::kKey)));
    uint8_t picture[32] = {};
    uint8_t packed[64];
    uint32_t size = 0;
    EXPECT_FALSE(dnx.dnxhdEncodeFrame(picture, packed, sizeof picture, sizeof packed, &size)) << "not set up";
    ASSERT_TRUE(SetUpEncoder(dnx));
    EXPECT_FALSE(dnx.dnxhdEncodeFrame(picture, packed, sizeof picture, 4, &size)) << "no room";
    EXPECT_TRUE(dnx.dnxhdEncodeFrame(picture, packed, sizeof picture, sizeof packed, &size));
    EXPECT_FALSE(dnx.dnxhdPopulateUncompInfo(1, 2, 32, 1, 99));
}

// Open's failures: nothing is left holding the library's set-up, and the
// next user starts from a clean state.
TEST_F(DnxHdTest, FailedOpensHoldNothing) {
    struct Case {
        const char* name;
        int failInitialize;
        int failCreate;
        bool loaded;  // the library stays loaded until Unload
        int cleanUps;
    };
    const Case cases[] = {
        {"initialisation fails", 1, 0, true, 0},
        {"no codec instance", 0, 1, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int cleanUpsBefore = m_cleanUpCalls();
        m_failInitialize(c.failInitialize);
        m_failCreate(c.failCreate);
        DynlibDnxHd dnx;
        EXPECT_FALSE(dnx.Open(Key(DynlibDnxHd::kKey)));
        EXPECT_EQ(dnx.IsLoaded(), c.loaded);
        EXPECT_EQ(dnx.Codec(), nullptr);
        EXPECT_EQ(m_cleanUpCalls() - cleanUpsBefore, c.cleanUps);
        EXPECT_EQ(m_initialised(), 0);
        EXPECT_FALSE(dnx.dnxhdSetCompressionID(1237));
        EXPECT_EQ(dnx.dnxhdGetMaxCompressedBufferSize(), 0u);

        DynlibDnxHd next;
        ASSERT_TRUE(next.Open(Key(DynlibDnxHd::kKey)));
        EXPECT_TRUE(SetUpEncoder(next));
    }
}

TEST(DynlibDnxHd, WithoutTheLibraryEveryWrapperFails) {
    TempDir empty;
    ASSERT_TRUE(empty.ok());
    ProgramFolder folder(empty.path());
    DynlibDnxHd dnx;
    EXPECT_FALSE(dnx.Open(Key(DynlibDnxHd::kKey)));
    EXPECT_FALSE(dnx.IsLoaded());
    for (int32_t i = -1; i <= DynlibDnxHd::kEntryCount; ++i) EXPECT_EQ(dnx.GetEntry(i), nullptr) << i;
    int32_t v[6];
    uint32_t size = 0;
    uint8_t buffer[8];
    EXPECT_FALSE(dnx.dnxhdGetAPIVersion(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]));
    EXPECT_FALSE(dnx.dnxhdSetInputOutputDataTypes(1));
    EXPECT_FALSE(dnx.dnxhdEncodeFrame(buffer, buffer, 8, 8, &size));
    EXPECT_FALSE(dnx.dnxhdDecodeFrame(buffer, 8, buffer, 8));
    EXPECT_EQ(dnx.dnxhdGetMaxCompressedBufferSize(), 0u);
}

TEST(DynlibDnxHd, AMissingEntryPointFailsOnlyItsWrapper) {
    ProgramFolder folder(TestLibs("dnxhd-partial"));
    DynlibDnxHd dnx;
    ASSERT_TRUE(dnx.Open(Key(DynlibDnxHd::kKey)));
    int32_t v[6];
    EXPECT_EQ(dnx.GetEntry(DynlibDnxHd::kGetAPIVersion), nullptr);
    EXPECT_FALSE(dnx.dnxhdGetAPIVersion(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]));
    EXPECT_TRUE(dnx.dnxhdSetCompressionID(1252));
    EXPECT_TRUE(dnx.dnxhdSetInputOutputDataTypes(1));
    uint8_t picture[16] = {};
    uint8_t packed[64];
    uint32_t size = 0;
    EXPECT_TRUE(dnx.dnxhdEncodeFrame(picture, packed, sizeof picture, sizeof packed, &size));
}

}  // namespace
