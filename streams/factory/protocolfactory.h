// The deck-protocol factory: creates the protocol nodes of the deck control
// node by class name.
//
// The protocol nodes live in the deck subsystem, which adds its classes here
// at start-up (its RegisterProtocolNodes calls AddStreamsProtocolClass);
// this code knows them by name only.
//
// Registration happens before the first control node is built; creating
// nodes may then run on several threads at once.
#pragma once

#include "streams/core/streamslib.h"

#include <functional>

// Class names the deck control node asks for, in protocol-kind order.
constexpr const char* kStreamsProtocolBrennock = "StreamsProtocolBrennock";
constexpr const char* kStreamsProtocolBrennock2 = "StreamsProtocolBrennock2";
constexpr const char* kStreamsProtocolSony = "StreamsProtocolSony";

// Makes a new protocol node of one class (the caller owns it); null when it
// cannot.
using StreamsProtocolConstructor = std::function<StreamsLib*()>;

// Adds a class or replaces its constructor; STREAMS_NOT_SUPPORTED for a name
// not among the three or an empty constructor.
int AddStreamsProtocolClass(const char* className, StreamsProtocolConstructor construct);
// Tests: forgets every class added.
void ClearStreamsProtocolClassesForTesting();

// A new, unopened node of the class named (exactly, case-sensitively), or
// null when the class was not added. The caller owns it.
StreamsLib* CreateStreamsProtocol(const char* className);
