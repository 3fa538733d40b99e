/*
 * Passes calls on to the first entry of m_protocols, a list that is filled in the constructor and
 * emptied by Close. Forward holds the lock shared, so calls may overlap, while Close takes it
 * exclusively before it deletes the nodes. Nothing refills the list, so opening the node again
 * after Close reaches no protocol.
 */
#include "streams/factory/streamscontrol.h"

#include "streams/factory/protocolfactory.h"

#include <mutex>

StreamsControl::StreamsControl(uint8_t flag) {
    SetName("StreamsControl");
    // The order decides which protocol is active: Sony comes to the front only when no Brennock
    // node could be made.
    for (int kind : {kProtocolBrennock, kProtocolSony}) {
        if (StreamsLib* protocol = CreateProtocol(kind, flag)) m_protocols.emplace_back(protocol);
    }
}

StreamsControl::~StreamsControl() { StreamsControl::Close(); }

StreamsLib* StreamsControl::CreateProtocol(int kind, uint8_t flag) {
    switch (kind) {
    case kProtocolBrennock:
        return CreateStreamsProtocol(flag == kSecondGeneration ? kStreamsProtocolBrennock2 : kStreamsProtocolBrennock);
    case kProtocolSony:
        return CreateStreamsProtocol(kStreamsProtocolSony);
    default:
        return nullptr;
    }
}

// The operation runs with the lock held, so it must not lead back to Close of this node on the
// same thread, which would wait for itself. Result is deduced from both the return type and
// `none`, hence the casts at the callers.
template <class Op, class Result>
Result StreamsControl::Forward(Op op, Result none) {
    std::shared_lock<std::shared_mutex> lock(m_protocolsLock);
    return m_protocols.empty() ? none : op(*m_protocols.front());
}

int StreamsControl::Open() {
    const int opened = StreamsLib::Open();
    if (opened != STREAMS_OK) return opened;
    return Forward([](StreamsLib& p) { return p.Open(); }, int(STREAMS_OK));
}

int StreamsControl::Close() {
    std::unique_lock<std::shared_mutex> lock(m_protocolsLock);
    // Calls the protocol directly because Forward would ask for the lock this thread already
    // holds. The other nodes are deleted without a Close from here.
    const int closed = m_protocols.empty() ? int(STREAMS_OK) : m_protocols.front()->Close();
    m_protocols.clear();
    return closed;
}

int StreamsControl::Query(StreamsData* record) {
    return Forward([record](StreamsLib& p) { return p.Query(record); }, int(STREAMS_NOT_SUPPORTED));
}

int StreamsControl::Set(StreamsData* record) {
    return Forward([record](StreamsLib& p) { return p.Set(record); }, int(STREAMS_NOT_SUPPORTED));
}

int StreamsControl::Read(StreamsData* record) {
    return Forward([record](StreamsLib& p) { return p.Read(record); }, int(STREAMS_NOT_SUPPORTED));
}

int StreamsControl::Write(StreamsData* record) {
    return Forward([record](StreamsLib& p) { return p.Write(record); }, int(STREAMS_NOT_SUPPORTED));
}

int StreamsControl::SetConnection(StreamsLib* node, uint32_t index) {
    return Forward([node, index](StreamsLib& p) { return p.SetConnection(node, index); },
                   int(STREAMS_NOT_SUPPORTED));
}

int StreamsControl::ClearConnection(uint32_t index) {
    return Forward([index](StreamsLib& p) { return p.ClearConnection(index); }, int(STREAMS_NOT_SUPPORTED));
}

StreamsLib* StreamsControl::GetConnection(uint32_t index) {
    return Forward([index](StreamsLib& p) { return p.GetConnection(index); }, static_cast<StreamsLib*>(nullptr));
}
