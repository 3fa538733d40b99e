/*
 * Keeps the codec node constructors in one name-checked table and creates nodes from it; the three
 * public functions only forward to that table.
 */
#include "streams/factory/codecfactory.h"

#include "streams/factory/namedclasses.h"

const char* const kStreamsCodecClasses[kStreamsCodecClassCount] = {
    "StreamsCodecMainConcept", "StreamsCodecCineform", "StreamsCodecQt", "StreamsCodecAvi", "StreamsCodecAvidDnx",
};

namespace {

StreamsNamedClasses<kStreamsCodecClassCount>& Classes() {
    // Built on first call, so a class can be added even while other files' statics are being
    // initialised.
    static StreamsNamedClasses<kStreamsCodecClassCount> classes(kStreamsCodecClasses);
    return classes;
}

}  // namespace

int AddStreamsCodecClass(const char* className, StreamsCodecConstructor construct) {
    return Classes().Add(className, std::move(construct));
}

void ClearStreamsCodecClassesForTesting() { Classes().Clear(); }

StreamsLib* CreateStreamsCodec(const char* className) { return Classes().Create(className); }
