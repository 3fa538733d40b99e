// Loader of one of FFmpeg 5.1's libraries, found by the system loader under
// Debian's sonames: avformat (keys 0/1, "libavformat.so.59"), avcodec (2/3,
// "libavcodec.so.59"), swscale (4/5, "libswscale.so.6") and avutil (6/7,
// "libavutil.so.57"); both builds use the same names.
//
// Every object shares one table: the calls a reader needs. Each object
// resolves the names against its own library (and the libraries that one
// depends on), so the caller asks the object of the library that exports a
// call. No wrappers: callers call the addresses with FFmpeg's own types.
#pragma once

#include "streams/dynlib/dynlib.h"

#include <cstdint>

class DynlibFF : public StreamsDynlib {
public:
    // Base keys; add 1 in a 64-bit build.
    static constexpr int32_t kKeyAvFormat = 0;
    static constexpr int32_t kKeyAvCodec = 2;
    static constexpr int32_t kKeySwScale = 4;
    static constexpr int32_t kKeyAvUtil = 6;
    // The libraries a reader opens, in the order of OpenAll.
    static constexpr int32_t kLibraryCount = 4;

    enum EntryIndex : int32_t {
        // avformat
        kAvformatOpenInput = 0,
        kAvformatFindStreamInfo,
        kAvFindBestStream,
        kAvReadFrame,
        kAvSeekFrame,
        kAvformatCloseInput,
        kAvformatAllocContext,
        // avcodec
        kAvcodecFindDecoder,
        kAvcodecAllocContext3,
        kAvcodecParametersToContext,
        kAvcodecOpen2,
        kAvcodecSendPacket,
        kAvcodecReceiveFrame,
        kAvcodecFlushBuffers,
        kAvcodecFreeContext,
        kAvPacketAlloc,
        kAvPacketUnref,
        kAvPacketFree,
        // swscale
        kSwsGetContext,
        kSwsScale,
        kSwsFreeContext,
        kSwsSetColorspaceDetails,
        kSwsGetCoefficients,
        // avutil
        kAvFrameAlloc,
        kAvFrameFree,
        kAvFrameUnref,
        kAvDictSet,
        kAvDictFree,
        kEntryCount
    };

    DynlibFF();
    ~DynlibFF() override;

    // Loads the library of that key.
    virtual bool Open(int32_t key);
    void Unload() override;

    bool IsOpen() const { return m_open; }

    // Opens libraries[0..3] with the keys of avformat, avcodec, swscale and
    // avutil (the 64-bit keys when is64Bit). A reader needs all four: when
    // one is missing, all four are unloaded and STREAMS_NO_LIBRARY is
    // answered; else STREAMS_OK.
    static int OpenAll(DynlibFF* const libraries[kLibraryCount], bool is64Bit);

private:
    bool m_open = false;
};
