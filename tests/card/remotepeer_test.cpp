// The remote road against a peer of crafted bytes: replies split by TCP are
// read whole, and every broken reply answers false, drops the connection
// and leaves nothing behind for the next request.
#include "card/remoteclient.h"
#include "driver/sim/simcardserver.h"
#include "system/byteorder.h"
#include "tests/card/support/cardsim.h"
#include "tests/card/support/craftedpeer.h"

#include <arpa/inet.h>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace JUX2Remote;

// The peer answers an unscripted read with three times the register number, so this register
// normally reads 900. That differs from the scripted 5 and 0x1A7E (6782), and the value read
// therefore tells which reply was taken.
constexpr uint32_t kRegister = 300;
constexpr uint32_t kHandle = uint32_t(CraftedPeer::kHandle);

// The fields of a well-formed read reply: the handle, the register, its
// value, mask, shift and success.
std::vector<uint32_t> ReadFields(uint32_t value) { return {kHandle, kRegister, value, 0xFFFFFFFF, 0, 1}; }

// Callers pass a size below the message's own. A larger one would pad with zeros instead of
// cutting.
std::vector<uint8_t> Truncated(std::vector<uint8_t> bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

CraftedReply Whole(std::vector<uint8_t> bytes) { return CraftedReply{std::move(bytes)}; }

// The bytes, then the peer closes.
CraftedReply Closing(std::vector<uint8_t> bytes) { return CraftedReply{std::move(bytes), false, 0, true}; }

// Overwrites the big-endian payload length at byte 8 of the header and leaves the payload as it
// is, so the two disagree. The message must hold at least 12 bytes.
std::vector<uint8_t> WithLength(std::vector<uint8_t> bytes, uint32_t length) {
    StoreBe32(&bytes[8], length);
    return bytes;
}

class RemotePeer : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes gtest skip the test body, though TearDown still runs.
        ASSERT_TRUE(peer.Listening());
        // The port is set on the class, not on one client, so it must be in place before a test
        // opens a card and has to be reset afterwards.
        JUX2RemoteClient::SetPortForTesting(peer.Port());
    }
    void TearDown() override { JUX2RemoteClient::SetPortForTesting(0); }

    // Opens the card through the peer's well-formed answers.
    void Open(CJUX2Card* card) {
        // A fatal assertion in a helper returns only from the helper. The calling test records the
        // failure but carries on with its next line.
        ASSERT_TRUE(card->Open(0, false, 256, "127.0.0.1"));
        ASSERT_TRUE(card->HasRemoteConnection());
    }

    // gtest builds a new fixture for each test, so scripts and request counts start afresh every
    // time.
    CraftedPeer peer;
};

TEST_F(RemotePeer, ReplyOneByteAtATimeIsReadWhole) {
    CJUX2Card card;
    Open(&card);
    CraftedReply reply;
    reply.bytes = CraftedPeer::Reply(kReadRequest, ReadFields(0xA1B2C3D4));
    reply.bytewise = true;
    // A scripted reply serves one request of its kind. The second read below gets the peer's
    // ordinary answer again, 3 * 11 = 33.
    peer.Script(kReadRequest, reply);
    uint32_t value = 0;
    ASSERT_TRUE(card.ReadRegister(kRegister, &value));
    EXPECT_EQ(value, 0xA1B2C3D4u);
    // The stream stays in step: the next reply is the next answer.
    ASSERT_TRUE(card.ReadRegister(11, &value));
    EXPECT_EQ(value, 33u);
}

TEST_F(RemotePeer, BrokenRepliesDropTheConnection) {
    const std::vector<uint8_t> good = CraftedPeer::Reply(kReadRequest, ReadFields(5));
    // Whole and correct in itself, with a value of its own, so that it can be recognised if it
    // turns up as the answer to a later read.
    const std::vector<uint8_t> goodLate = CraftedPeer::Reply(kReadRequest, ReadFields(0x1A7E));
    std::vector<uint32_t> minusOne = ReadFields(5);
    minusOne[0] = 0xFFFFFFFF;
    struct Case {
        const char* what;
        CraftedReply reply;
    };
    // Each entry spoils one property of an otherwise good reply. The stalled one is well formed
    // but held back for 2300 ms, so a false answer to it means the client gave up waiting before
    // it came.
    const Case cases[] = {
        {"short header", Closing(Truncated(good, 20))},
        {"payload length 8193", Whole(WithLength(good, 8193))},
        {"payload length 0xFFFFFFFF", Whole(WithLength(good, 0xFFFFFFFF))},
        {"payload shorter than its fields", Whole(CraftedPeer::Reply(kReadRequest, {kHandle, kRegister, 5}))},
        {"wrong kind", Whole(CraftedPeer::Message(3, kWriteReply, "Read1R", true, ReadFields(5)))},
        {"wrong name", Whole(CraftedPeer::Message(3, kReadReply, "Read1X", true, ReadFields(5)))},
        {"name without NUL", Whole(CraftedPeer::Message(3, kReadReply, std::string(31, 'R'), false, {}))},
        {"wrong version", Whole(CraftedPeer::Reply(kReadRequest, ReadFields(5), 2))},
        {"another handle", Whole(CraftedPeer::Reply(kReadRequest, {kHandle + 1, kRegister, 5, 0xFFFFFFFF, 0, 1}))},
        {"handle -1", Whole(CraftedPeer::Reply(kReadRequest, minusOne))},
        {"close mid-reply", Closing(Truncated(good, good.size() - 3))},
        {"stall past the deadline", CraftedReply{goodLate, false, 2300, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CJUX2Card card;
        Open(&card);
        peer.Script(kReadRequest, c.reply);
        uint32_t value = 0;
        const Stopwatch watch;
        EXPECT_FALSE(card.ReadRegister(kRegister, &value));
        EXPECT_LT(watch.Ms(), 2600.0);
        // A failed read leaves the caller's variable as it was, here at its initial 0.
        EXPECT_EQ(value, 0u);
        // The client let go of the socket ...
        EXPECT_TRUE(peer.ClientClosedAll(3000));
        // ... and answers at once, sending nothing, until a new open.
        const uint64_t asked = peer.Requests(kWriteRequest);
        EXPECT_FALSE(card.WriteRegister(kRegister, 1));
        EXPECT_FALSE(card.ReadRegister(kRegister, &value));
        EXPECT_EQ(peer.Requests(kWriteRequest), asked);
        // The card does not reconnect by itself after a broken reply. It takes a new open before
        // requests are sent again.
        card.Close();
        Open(&card);
        ASSERT_TRUE(card.ReadRegister(kRegister, &value));
        EXPECT_EQ(value, kRegister * 3) << "a late reply was taken for the next answer";
    }
}

TEST_F(RemotePeer, MismatchesAreCounted) {
    // Uses the client directly because the card only answers true or false, while the client's
    // result tells a malformed reply from a missing connection.
    JUX2RemoteClient client;
    ASSERT_EQ(client.Open("127.0.0.1", 0, 256), kJUX2RemoteOk);
    CraftedReply wrong;
    wrong.bytes = CraftedPeer::Message(3, kReadReply, "Read1X", true, ReadFields(5));
    peer.Script(kReadRequest, wrong);
    uint32_t value = 0;
    EXPECT_EQ(client.ReadRegister(kRegister, 0xFFFFFFFF, 0, &value), kJUX2RemoteMalformed);
    EXPECT_EQ(client.MismatchCount(kReadReply), 1u);
    EXPECT_EQ(client.ReadRegister(kRegister, 0xFFFFFFFF, 0, &value), kJUX2RemoteNotConnected);
}

TEST_F(RemotePeer, MultiReadFailingIndexBeyondTheRequest) {
    CJUX2Card card;
    Open(&card);
    // The marker values show whether a refused reply wrote anything. The entries point at this
    // array, so it keeps its contents from one case to the next.
    uint32_t values[2] = {0xDEAD, 0xDEAD};
    JUX2RegisterRead entries[2] = {{10, &values[0], 0xFFFFFFFF, 0}, {11, &values[1], 0xFFFFFFFF, 0}};
    struct Case {
        const char* what;
        std::vector<uint32_t> fields;
    };
    // The fields are the handle, the entry count, the success flag and the failing index, then
    // register, value, mask and shift for each entry. With two entries the only valid failing
    // indexes are 0 and 1.
    const Case cases[] = {
        {"index 2 of 2", {kHandle, 2, 0, 2, 10, 30, 0xFFFFFFFF, 0, 11, 33, 0xFFFFFFFF, 0}},
        {"index far beyond", {kHandle, 2, 0, 0x10000000, 10, 30, 0xFFFFFFFF, 0, 11, 33, 0xFFFFFFFF, 0}},
        {"another register echoed", {kHandle, 2, 1, 0, 10, 30, 0xFFFFFFFF, 0, 12, 36, 0xFFFFFFFF, 0}},
        {"fewer entries than asked", {kHandle, 2, 1, 0, 10, 30, 0xFFFFFFFF, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        card.Close();
        Open(&card);
        peer.Script(kReadMultiRequest, {CraftedPeer::Reply(kReadMultiRequest, c.fields)});
        uint32_t failed = 0xFFFF;
        EXPECT_FALSE(card.ReadRegisterMulti(2, &failed, entries));
        EXPECT_EQ(values[0], 0xDEADu);
        EXPECT_EQ(values[1], 0xDEADu);
        EXPECT_TRUE(peer.ClientClosedAll(3000));
    }
    // A failure inside the request is an answer: entry 1 failed, entry 0 read.
    card.Close();
    Open(&card);
    peer.Script(kReadMultiRequest,
                {CraftedPeer::Reply(kReadMultiRequest, {kHandle, 2, 0, 1, 10, 30, 0xFFFFFFFF, 0, 0, 0, 0, 0})});
    uint32_t failed = 0;
    EXPECT_FALSE(card.ReadRegisterMulti(2, &failed, entries));
    // The caller gets the failing register's number, 11, not its index 1 from the reply.
    EXPECT_EQ(failed, 11u);
    EXPECT_EQ(values[0], 30u);
    EXPECT_EQ(values[1], 0xDEADu);
    // No new open comes before this call, so its success shows that a failure reported inside the
    // request keeps the connection.
    EXPECT_TRUE(card.ReadRegisterMulti(2, &failed, entries));
    EXPECT_EQ(values[1], 33u);
}

TEST_F(RemotePeer, OpenRefusesUnknownVersionsAndInvalidHandles) {
    for (uint32_t version : {0u, 1u, 4u}) {
        SCOPED_TRACE(version);
        peer.SetOpenVersion(version);
        CJUX2Card card;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(card.Open(0, false, 256, "127.0.0.1"));
        // Fetching the captured text also ends the capture, so each CaptureStdout needs exactly
        // one such call before the next can begin.
        EXPECT_NE(testing::internal::GetCapturedStdout().find("only versions 2 and 3 are understood"),
                  std::string::npos);
        EXPECT_FALSE(card.HasRemoteConnection());
        EXPECT_TRUE(peer.ClientClosedAll(3000));
    }
    // The version set in the loop stays in force, so it must go back to an accepted one for the
    // handle to be what fails.
    peer.SetOpenVersion(3);
    // The reply repeats the 0 and 256 of the request and gives the handle as 0xFFFFFFFF, which is
    // -1.
    peer.Script(kOpenRequest, {CraftedPeer::Reply(kOpenRequest, {0, 256, 0xFFFFFFFF})});
    CJUX2Card card;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(card.Open(0, false, 256, "127.0.0.1"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Got invalid handle on open response.\n");
    // The exchange was whole: the next open goes over the same connection.
    const size_t accepted = peer.Accepted();
    EXPECT_TRUE(card.Open(0, false, 256, "127.0.0.1"));
    // An unchanged count of accepted connections proves the reuse.
    EXPECT_EQ(peer.Accepted(), accepted);
}

TEST_F(RemotePeer, BrokenRepliesToEveryKindOfRequest) {
    // A reply one field short of what each request reads.
    struct Case {
        const char* what;
        uint32_t kind;
        std::function<bool(CJUX2Card&)> call;
        size_t fields;  // the reply fields the request needs
    };
    JUX2RingfeedStatus status{};
    JUX2BitFileInformation bitfile{};
    JUX2BuildInformation build{};
    const Case cases[] = {
        {"write", kWriteRequest, [](CJUX2Card& c) { return c.WriteRegister(kRegister, 1); }, 6},
        {"Ringfeed control", kRingControlRequest, [](CJUX2Card& c) { return c.StartRingfeed(2); }, 2},
        {"Ringfeed status", kRingStatusRequest, [&](CJUX2Card& c) { return c.GetRingfeedStatus(2, &status); }, 26},
        {"wait", kWaitRequest, [](CJUX2Card& c) { return c.WaitForInterrupt(0, 10); }, 2},
        {"bitfile", kBitfileRequest, [&](CJUX2Card& c) { return c.DriverGetBitFileInformation(&bitfile, 0); }, 260},
        {"build", kBuildRequest, [&](CJUX2Card& c) { return c.DriverGetBuildInformation(&build); }, 260},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CJUX2Card card;
        Open(&card);
        // Filling with 1 makes flag fields read as success, so the missing last field is what
        // causes the refusal. A write needs 6 fields and gets 5 here, the first being the handle.
        std::vector<uint32_t> fields(c.fields - 1, 1);
        fields[0] = kHandle;
        peer.Script(c.kind, {CraftedPeer::Reply(c.kind, fields)});
        EXPECT_FALSE(c.call(card));
        EXPECT_TRUE(peer.ClientClosedAll(3000));
        // The whole reply answers true.
        card.Close();
        Open(&card);
        // Adding the one missing field is the only change, which pins the required count from both
        // sides.
        fields.push_back(1);
        peer.Script(c.kind, {CraftedPeer::Reply(c.kind, fields)});
        EXPECT_TRUE(c.call(card));
    }
}

// The server, seen from a raw socket.
TEST(RemoteServer, ClosesOnAnOversizedOrMalformedRequest) {
    SimCardServer server;
    ASSERT_TRUE(server.Start());
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> oversized = CraftedPeer::Message(3, kOpenRequest, TypeName(kOpenRequest), true, {0, 256, 0});
    // Only 12 payload bytes follow the header, so the server has to refuse on the announced length
    // alone. Waiting for 8193 bytes would run into the poll timeout below.
    StoreBe32(&oversized[8], 8193);
    const Case cases[] = {
        {"payload length 8193", oversized},
        {"wrong name", CraftedPeer::Message(3, kOpenRequest, "RemoteCardOpen", true, {0, 256, 0})},
        {"request before the open", CraftedPeer::Message(3, kReadRequest, "Read1Q", true, {0, 0, 0, 0, 0, 0})},
        {"a reply kind", CraftedPeer::Message(3, kOpenReply, TypeName(kOpenReply), true, {0, 256, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(server.Port());
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        // MSG_NOSIGNAL turns a write to an already closed connection into an error return, where
        // SIGPIPE would end the whole test program.
        ASSERT_EQ(send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL), ssize_t(c.bytes.size()));
        pollfd p{fd, POLLIN, 0};
        // Bounds the wait, since recv on a silent server would block forever. A close by the
        // server also makes the socket readable.
        ASSERT_EQ(poll(&p, 1, 3000), 1);
        uint8_t byte = 0;
        // Zero means an orderly close. An answer would give 1 and a reset -1, and both fail the
        // test.
        EXPECT_EQ(recv(fd, &byte, 1, 0), 0) << "the server answered instead of closing";
        close(fd);
    }
    // Refused messages must not be counted as requests, whichever check turned them away.
    EXPECT_EQ(server.Requests(), 0u);
    server.Stop();
}

}  // namespace
