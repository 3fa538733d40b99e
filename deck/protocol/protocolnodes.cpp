/*
 * Gives the factory one creating function for each deck-protocol class, so that a request by class
 * constant builds a new node, after registering the 9-pin channel.
 */
#include "deck/protocol/protocolnodes.h"

#include "deck/ext422.h"
#include "deck/protocol/protocolbrennock2.h"
#include "deck/protocol/protocolsony.h"
#include "streams/factory/protocolfactory.h"

void RegisterProtocolNodes() {
    Ext422Register();
    AddStreamsProtocolClass(kStreamsProtocolBrennock, [] { return new StreamsProtocolBrennock; });
    AddStreamsProtocolClass(kStreamsProtocolBrennock2, [] { return new StreamsProtocolBrennock2; });
    AddStreamsProtocolClass(kStreamsProtocolSony, [] { return new StreamsProtocolSony; });
}
