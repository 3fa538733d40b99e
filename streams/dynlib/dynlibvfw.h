// Loader of the Video for Windows codec manager layer ("libstreamsvfw.so",
// looked for in the program's folder and then in its lib/ subfolder; both
// builds use the same name), and the codec manager's calls through it. With
// the layer missing every call answers as a codec manager without codecs
// would: ICInfo finds nothing, ICOpen and ICLocate open nothing.
//
// Layouts, messages and answers: streams/dynlib/vfwlayout.h.
#pragma once

#include "streams/dynlib/dynlib.h"
#include "streams/dynlib/vfwlayout.h"

#include <cstdint>

class DynlibVfw : public StreamsDynlib {
public:
    static constexpr int32_t kKey = 0;  // add 1 in a 64-bit build

    enum EntryIndex : int32_t {
        kICInfo = 0,
        kICOpen,
        kICClose,
        kICGetInfo,
        kICSendMessage,
        kICLocate,
        kICCompress,
        kICDecompress,
        kTestAddCodec,
        kTestLocateCount,
        kEntryCount
    };

    DynlibVfw();
    ~DynlibVfw() override;

    // Loads the layer; false when it is not there.
    virtual bool Open();

    // Non-zero when the number-th codec of that type (0: any) exists.
    int32_t ICInfo(uint32_t type, uint32_t number, VfwCodecInfo* info);
    // A codec instance, null when none opened. mode: VfwOpenMode.
    void* ICOpen(uint32_t type, uint32_t handler, uint32_t mode);
    int32_t ICClose(void* codec);
    // The bytes of information copied.
    intptr_t ICGetInfo(void* codec, VfwCodecInfo* info, uint32_t size);
    intptr_t ICSendMessage(void* codec, uint32_t message, intptr_t first, intptr_t second);
    void* ICLocate(uint32_t type, uint32_t handler, const VfwBitmapHeader* in, const VfwBitmapHeader* out,
                   uint16_t mode);
    int32_t ICCompress(void* codec, uint32_t flags, VfwBitmapHeader* outHeader, void* out,
                       const VfwBitmapHeader* inHeader, const void* in, uint32_t* chunkId, uint32_t* frameFlags,
                       int32_t frameNumber, uint32_t frameSize, uint32_t quality, const VfwBitmapHeader* previousHeader,
                       const void* previous);
    int32_t ICDecompress(void* codec, uint32_t flags, const VfwBitmapHeader* inHeader, const void* in,
                         const VfwBitmapHeader* outHeader, void* out);

    // Tests: a fake codec behind the installed ones (masks: bit n for the
    // codec node's probe row n + 1); a null driver removes the fakes.
    // Answers the codecs installed, -1 without the layer.
    int32_t TestAddCodec(const char* driver, uint32_t type, uint32_t handler, const char* description,
                         uint32_t decodeMask, uint32_t encodeMask);
    // Tests: ICLocate calls so far, -1 without the layer.
    int32_t TestLocateCount();
};
