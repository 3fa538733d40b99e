/*
 * Keeps the deck-protocol constructors in a name-checked table of its own and creates nodes from
 * it by name.
 */
#include "streams/factory/protocolfactory.h"

#include "streams/factory/namedclasses.h"

#include <iterator>

namespace {

// The table takes its size from this array, so a name added here is accepted with no count to
// change.
const char* const kProtocolClasses[] = {kStreamsProtocolBrennock, kStreamsProtocolBrennock2, kStreamsProtocolSony};

StreamsNamedClasses<std::size(kProtocolClasses)>& Classes() {
    static StreamsNamedClasses<std::size(kProtocolClasses)> classes(kProtocolClasses);
    return classes;
}

}  // namespace

int AddStreamsProtocolClass(const char* className, StreamsProtocolConstructor construct) {
    return Classes().Add(className, std::move(construct));
}

void ClearStreamsProtocolClassesForTesting() { Classes().Clear(); }

StreamsLib* CreateStreamsProtocol(const char* className) { return Classes().Create(className); }
