// Arbitrary bytes as the card server's reply to each kind of request of the
// remote card-access client, over a real loopback connection. The first
// byte picks the request (and, for the multi-read, the count); the rest is
// what the server sends before it closes.
#include "card/remoteclient.h"
#include "tests/card/support/craftedpeer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

CraftedPeer& Peer() {
    static CraftedPeer* peer = [] {
        auto* p = new CraftedPeer();
        JUX2RemoteClient::SetPortForTesting(p->Port());
        return p;
    }();
    return *peer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    CraftedPeer& peer = Peer();
    const uint8_t pick = data[0];
    CraftedReply reply;
    reply.bytes.assign(data + 1, data + size);
    reply.closeAfter = true;

    static const uint32_t kKinds[] = {
        JUX2Remote::kOpenRequest,        JUX2Remote::kReadRequest,    JUX2Remote::kWriteRequest,
        JUX2Remote::kRingControlRequest, JUX2Remote::kRingStatusRequest, JUX2Remote::kWaitRequest,
        JUX2Remote::kBitfileRequest,     JUX2Remote::kBuildRequest,   JUX2Remote::kReadMultiRequest,
    };
    const uint32_t kind = kKinds[pick % 9];
    peer.Script(kind, reply);

    JUX2RemoteClient client;
    if (client.Open("127.0.0.1", 0, 256) != kJUX2RemoteOk) return 0;
    uint32_t value = 0;
    JUX2RingfeedStatus status{};
    JUX2BitFileInformation bitfile{};
    JUX2BuildInformation build{};
    switch (kind) {
    case JUX2Remote::kReadRequest: client.ReadRegister(1, 0xFFFFFFFF, 0, &value); break;
    case JUX2Remote::kWriteRequest: client.WriteRegister(1, 2, 0xFFFFFFFF, 0); break;
    case JUX2Remote::kRingControlRequest: client.RingfeedControl(3, 2, 1); break;
    case JUX2Remote::kRingStatusRequest: client.RingfeedStatus(2, &status); break;
    case JUX2Remote::kWaitRequest: client.WaitForInterrupt(0, 0); break;
    case JUX2Remote::kBitfileRequest: client.BitFileInformation(&bitfile, 0); break;
    case JUX2Remote::kBuildRequest: client.BuildInformation(&build); break;
    case JUX2Remote::kReadMultiRequest: {
        const uint32_t count = pick / 9 % 8;
        std::vector<uint32_t> values(count);
        std::vector<JUX2RegisterRead> entries(count);
        for (uint32_t j = 0; j < count; ++j) entries[j] = {j, &values[j], 0xFFFFFFFF, 0};
        uint32_t failed = 0;
        client.ReadRegisterMulti(count, entries.data(), &failed);
        break;
    }
    default: break;
    }
    client.Close();
    // The next input starts on a fresh connection with no script left over.
    peer.ClientClosedAll(5000);
    return 0;
}
