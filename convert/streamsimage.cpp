/*
 * Ties the optional library's lifetime to the node: Open stores it once loaded, and Close and the
 * destructor free it.
 */
#include "convert/streamsimage.h"

#include "streams/dynlib/dynlibipp.h"

StreamsImage::StreamsImage() {
    SetName("StreamsImage");
}

StreamsImage::~StreamsImage() {
    ReleaseLibrary();
}

int StreamsImage::Open() {
    const int result = StreamsLib::Open();
    if (m_ipp || !m_wantsLibrary) return result;
    auto* ipp = new DynlibIpp();
    if (!ipp->Open(DynlibIpp::kKey + (Is64Bit() ? 1 : 0))) {
        ipp->Unload();
        delete ipp;
        return STREAMS_NO_LIBRARY;
    }
    m_ipp = ipp;
    return STREAMS_OK;
}

int StreamsImage::Close() {
    ReleaseLibrary();
    return StreamsLib::Close();
}

// Clearing m_ipp lets the destructor follow Close without a second delete, and lets Open load
// again.
void StreamsImage::ReleaseLibrary() {
    if (!m_ipp) return;
    m_ipp->Unload();
    delete m_ipp;
    m_ipp = nullptr;
}
