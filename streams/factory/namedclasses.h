// The table behind a factory that builds nodes by class name: the owning
// subsystem adds a constructor for each of the names the factory knows,
// callers create by name. Adding and creating may run on several threads.
#pragma once

#include "streams/core/streamslib.h"
#include "streams/core/streamsresult.h"

#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>

using StreamsNodeConstructor = std::function<StreamsLib*()>;

template <size_t N>
class StreamsNamedClasses {
public:
    explicit StreamsNamedClasses(const char* const (&known)[N]) : m_known(known) {}

    // STREAMS_NOT_SUPPORTED for a name the factory does not know or an
    // empty constructor; a name added again takes the new constructor.
    int Add(const char* className, StreamsNodeConstructor construct) {
        if (!className || !construct || !Known(className)) return STREAMS_NOT_SUPPORTED;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_classes[className] = std::move(construct);
        return STREAMS_OK;
    }

    void Clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_classes.clear();
    }

    // A new node of the class named exactly, or null when it was not added
    // (or its constructor made none).
    StreamsLib* Create(const char* className) const {
        if (!className) return nullptr;
        StreamsNodeConstructor construct;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto found = m_classes.find(className);
            if (found == m_classes.end()) return nullptr;
            construct = found->second;
        }
        // Outside the lock: a constructor may be slow (it may load a
        // library) or build other nodes through a factory.
        return construct();
    }

private:
    bool Known(const char* name) const {
        for (const char* known : m_known) {
            if (std::strcmp(known, name) == 0) return true;
        }
        return false;
    }

    const char* const (&m_known)[N];
    mutable std::mutex m_mutex;
    std::map<std::string, StreamsNodeConstructor> m_classes;
};
