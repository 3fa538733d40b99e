/*
 * Keeps one constructor slot for each edit-list reader, parallel to kStreamsEdlClasses: adding
 * finds the slot by name, creating goes straight to it by index.
 */
#include "streams/factory/edlfactory.h"

#include "streams/core/streamsresult.h"

#include <cstring>
#include <mutex>

// The position is the index CreateStreamsEdl takes: 2 gives "StreamsEdlFlex". Reordering the names
// changes what callers get.
const char* const kStreamsEdlClasses[kStreamsEdlClassCount] = {
    "StreamsEdlAle",
    "StreamsEdlGvg",
    "StreamsEdlFlex",
    "StreamsEdlFcp",
};

namespace {

std::mutex& ClassesMutex() {
    static std::mutex mutex;
    return mutex;
}

StreamsEdlConstructor (&Classes())[kStreamsEdlClassCount] {
    static StreamsEdlConstructor classes[kStreamsEdlClassCount];
    return classes;
}

}  // namespace

int AddStreamsEdlClass(const char* className, StreamsEdlConstructor construct) {
    if (!className || !construct) return STREAMS_NOT_SUPPORTED;
    for (int i = 0; i < kStreamsEdlClassCount; ++i) {
        if (std::strcmp(kStreamsEdlClasses[i], className) != 0) continue;
        std::lock_guard<std::mutex> lock(ClassesMutex());
        Classes()[i] = std::move(construct);
        return STREAMS_OK;
    }
    return STREAMS_NOT_SUPPORTED;
}

StreamsLib* CreateStreamsEdl(int index) {
    if (index < 0 || index >= kStreamsEdlClassCount) return nullptr;
    // Copied under the lock and run after it, so a slow constructor holds nobody up. A slot never
    // filled stays empty and gives null.
    StreamsEdlConstructor construct;
    {
        std::lock_guard<std::mutex> lock(ClassesMutex());
        construct = Classes()[index];
    }
    return construct ? construct() : nullptr;
}
