// Base of the image filter nodes: a node that may hold the image-primitives
// library and loads it when opened.
//
// The library does not exist on every system (on Linux it never does).
// Open then answers STREAMS_NO_LIBRARY, and the node keeps working with its
// own code: no caller treats that answer as fatal.
#pragma once

#include "streams/core/streamslib.h"

class DynlibIpp;

class StreamsImage : public StreamsLib {
public:
    StreamsImage();
    // Unloads and deletes the library.
    ~StreamsImage() override;

    using StreamsLib::Open;
    // StreamsLib::Open first; then, when the node wants the library and
    // holds none, loads it: 0 when it loaded, STREAMS_NO_LIBRARY (and no
    // library held) when not. Otherwise StreamsLib::Open's answer.
    int Open() override;
    // Unloads and deletes the library, then StreamsLib::Close.
    int Close() override;

    // The loaded library, or null.
    DynlibIpp* GetIpp() const { return m_ipp; }

protected:
    // Subclasses that use the library ask for it in their constructor.
    void SetWantsLibrary(bool wants) { m_wantsLibrary = wants; }

private:
    void ReleaseLibrary();

    DynlibIpp* m_ipp = nullptr;
    bool m_wantsLibrary = false;
};
