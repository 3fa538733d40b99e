#include "streams/factory/codecfactory.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

const char* const kStreamsCodecClasses[kStreamsCodecClassCount] = {
    "StreamsCodecMainConcept", "StreamsCodecCineform", "StreamsCodecQt", "StreamsCodecAvi", "StreamsCodecAvidDnx",
};

namespace {

std::mutex& ClassesMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, StreamsCodecConstructor>& Classes() {
    static std::map<std::string, StreamsCodecConstructor> classes;
    return classes;
}

bool IsCodecName(const char* name) {
    for (const char* known : kStreamsCodecClasses) {
        if (std::strcmp(known, name) == 0) return true;
    }
    return false;
}

}  // namespace

int AddStreamsCodecClass(const char* className, StreamsCodecConstructor construct) {
    if (!className || !construct || !IsCodecName(className)) return STREAMS_NOT_SUPPORTED;
    std::lock_guard<std::mutex> lock(ClassesMutex());
    Classes()[className] = std::move(construct);
    return STREAMS_OK;
}

void ClearStreamsCodecClassesForTesting() {
    std::lock_guard<std::mutex> lock(ClassesMutex());
    Classes().clear();
}

StreamsLib* CreateStreamsCodec(const char* className) {
    if (!className) return nullptr;
    StreamsCodecConstructor construct;
    {
        std::lock_guard<std::mutex> lock(ClassesMutex());
        auto found = Classes().find(className);
        if (found == Classes().end()) return nullptr;
        construct = found->second;
    }
    // Outside the lock: a constructor may be slow (it may load a library).
    return construct();
}
