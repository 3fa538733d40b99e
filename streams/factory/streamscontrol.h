// The deck control node: the node through which the application's bridge
// node and the edit engine drive a tape deck. It builds one protocol node
// for each protocol kind the system knows (through the protocol factory)
// and hands every record and connection operation to the first of them,
// the active protocol:
//   kind 0  StreamsProtocolBrennock2 when built with flag 1, else
//           StreamsProtocolBrennock
//   kind 1  StreamsProtocolSony
// A kind whose class was not added is left out. The nodes after the first
// are built but receive no calls.
//
// Connections: SetConnection of the serial I/O node at 1 makes it the active
// protocol's connection 1. Logging and FindConnection act on the control
// node's own table, which stays empty.
//
// Without an active protocol (none was built, or after Close) Query, Set,
// Read, Write, SetConnection and ClearConnection answer
// STREAMS_NOT_SUPPORTED, GetConnection null, Open and Close 0.
//
// Threads: the forwarded calls run on the callers' threads (the GUI, the
// edit engine's work thread, the deck-status worker); the protocol node
// serialises them with its own lock. Close waits until the calls under way
// have returned before it deletes the protocol nodes.
#pragma once

#include "streams/core/streamslib.h"

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <vector>

class StreamsControl : public StreamsLib {
public:
    // The protocol kinds, in list order.
    enum ProtocolKind : int {
        kProtocolBrennock = 0,
        kProtocolSony = 1,
    };
    // The flag with which kind 0 is the second protocol generation.
    static constexpr uint8_t kSecondGeneration = 1;

    explicit StreamsControl(uint8_t flag);
    // Closes the node.
    ~StreamsControl() override;

    // A new, unopened protocol node of a kind, or null (an unknown kind, or
    // its class was not added).
    static StreamsLib* CreateProtocol(int kind, uint8_t flag);

    using StreamsLib::Open;
    // StreamsLib::Open, then the active protocol's Open.
    int Open() override;
    // The active protocol's Close (its answer), then every protocol node is
    // deleted; the node is then without an active protocol for good.
    int Close() override;
    int Query(StreamsData* record) override;
    int Set(StreamsData* record) override;
    int Read(StreamsData* record) override;
    int Write(StreamsData* record) override;
    int SetConnection(StreamsLib* node, uint32_t index) override;
    int ClearConnection(uint32_t index) override;
    StreamsLib* GetConnection(uint32_t index) override;

private:
    // Runs op on the active protocol under the shared lock; `none` without
    // one.
    template <class Op, class Result>
    Result Forward(Op op, Result none);

    std::shared_mutex m_protocolsLock;
    std::vector<std::unique_ptr<StreamsLib>> m_protocols;
};
