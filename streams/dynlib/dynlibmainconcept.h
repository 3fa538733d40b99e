// Loader of the DV100 encoder (keys 0/1: "libmc_enc_dv100.so") or decoder
// (keys 2/3: "libmc_dec_dv100.so"), looked for in the program's folder and
// then in its lib/ subfolder; both builds use the same names.
//
// The library's interface (handles are pointers):
//   void*   DVNewEnc(void), DVNewDec(void)       null on failure
//   void    DVDoneEnc(void* encoder), DVDoneDec(void* decoder)
//   int32_t DVCompressBuffer(...)    the compressed size, 0 on failure
//   int32_t DVDecompressBuffer(...)  non-zero on success
//   int32_t DVGetInfoEx(...)
// The arguments passed as 0 by the codec node are the library's own.
#pragma once

#include "streams/dynlib/dynlib.h"

#include <cstdint>

class DynlibMainConcept : public StreamsDynlib {
public:
    // Base keys; add 1 in a 64-bit build.
    static constexpr int32_t kKeyEncoder = 0;
    static constexpr int32_t kKeyDecoder = 2;

    enum EntryIndex : int32_t {
        kDVNewDec = 0,
        kDVDoneDec,
        kDVDecompressBuffer,
        kDVGetInfoEx,
        kDVNewEnc,
        kDVDoneEnc,
        kDVCompressBuffer,
        kEntryCount
    };

    using NewFn = void* (*)();
    using DoneFn = void (*)(void* handle);
    // pixelOrder: a four-character code, first character in the highest
    // byte ("UYVY").
    using CompressBufferFn = int32_t (*)(void* encoder, const void* source, int32_t sourceRowBytes, void* target,
                                         uint32_t targetCapacity, int32_t width, int32_t height, int32_t option1,
                                         uint32_t flags, uint32_t pixelOrder, int32_t option2, int32_t option3);
    using DecompressBufferFn = int32_t (*)(void* decoder, const void* source, uint32_t sourceSize, void* target,
                                           int32_t targetRowBytes, int32_t width, int32_t height, int32_t option1,
                                           uint32_t pixelOrder, int32_t option2, int32_t option3);
    using GetInfoExFn = int32_t (*)(const void* source, uint32_t sourceSize, int32_t* width, int32_t* height,
                                    uint32_t* format);

    DynlibMainConcept();
    ~DynlibMainConcept() override;

    // Keys 0/1 open an encoder, 2/3 a decoder; any other key answers false
    // and loads nothing. True when the library loaded and created its
    // encoder or decoder.
    virtual bool Open(int32_t key);
    // Ends the encoder or decoder; frees the library.
    void Unload() override;

    // Each answers the library's result, or 0 on the wrong kind of object,
    // without an encoder or decoder, or when the entry point is missing.
    // Decoder only.
    virtual int32_t DVDecompressBuffer(const void* source, uint32_t sourceSize, void* target,
                                       int32_t targetRowBytes, int32_t width, int32_t height, int32_t option1,
                                       uint32_t pixelOrder, int32_t option2, int32_t option3);
    // Decoder only; the decoder is not passed.
    virtual int32_t DVGetInfoEx(const void* source, uint32_t sourceSize, int32_t* width, int32_t* height,
                                uint32_t* format);
    // Encoder only.
    virtual int32_t DVCompressBuffer(const void* source, int32_t sourceRowBytes, void* target,
                                     uint32_t targetCapacity, int32_t width, int32_t height, int32_t option1,
                                     uint32_t flags, uint32_t pixelOrder, int32_t option2, int32_t option3);

    bool IsDecoder() const { return m_decoder; }
    // The encoder or decoder inside the library, null when none.
    void* Handle() const { return m_handle; }

private:
    bool m_decoder = false;
    void* m_handle = nullptr;
};
