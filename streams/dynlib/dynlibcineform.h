// Loader of the CineForm encoder (keys 0/1: "libCFHDEncoder.so",
// "libCFHDEncoder64.so") or decoder (keys 2/3: "libCFHDDecoder.so",
// "libCFHDDecoder64.so"), looked for in the program's folder and then in its
// lib/ subfolder. The calls follow the CineForm SDK's published interface;
// its handles are pointers, its enumerations 32-bit, and every call answers
// 0 for success.
//
// Open creates the encoder or decoder inside the library (and, for a
// decoder, a metadata handle); Unload closes them. A wrapper for the other
// kind of object, or one that needs a handle this object does not hold,
// answers false without calling anything.
#pragma once

#include "streams/dynlib/dynlib.h"

#include <cstddef>
#include <cstdint>

class DynlibCineform : public StreamsDynlib {
public:
    // Base keys; add 1 in a 64-bit build.
    static constexpr int32_t kKeyEncoder = 0;
    static constexpr int32_t kKeyDecoder = 2;

    enum EntryIndex : int32_t {
        kOpenDecoder = 0,
        kGetOutputFormats,
        kPrepareToDecode,
        kDecodeSample,
        kSetActiveMetadata,
        kClearActiveMetadata,
        kCloseDecoder,
        kOpenEncoder,
        kGetInputFormats,
        kPrepareToEncode,
        kEncodeSample,
        kGetSampleData,
        kOpenMetadata,
        kAddMetadata,
        kAttachMetadata,
        kCloseMetadata,
        kApplyWatermark,
        kCloseEncoder,
        kInitSampleMetadata,
        kReadMetadataFromSample,
        kReadMetadata,
        kFindMetadata,
        kEntryCount
    };

    // The entry points as the library exports them.
    using OpenFn = int32_t (*)(void** handleOut, void* allocator);
    using CloseFn = int32_t (*)(void* handle);
    using GetOutputFormatsFn = int32_t (*)(void* decoder, void* sample, size_t sampleSize, int32_t* formats,
                                           int formatCapacity, int* formatCount);
    using PrepareToDecodeFn = int32_t (*)(void* decoder, int outputWidth, int outputHeight, int32_t outputFormat,
                                          int32_t decodedResolution, int32_t decodingFlags, void* sample,
                                          size_t sampleSize, int* actualWidth, int* actualHeight,
                                          int32_t* actualFormat);
    using DecodeSampleFn = int32_t (*)(void* decoder, void* sample, size_t sampleSize, void* output, int pitch);
    using SetActiveMetadataFn = int32_t (*)(void* decoder, void* metadata, uint32_t tag, int32_t type, void* data,
                                            uint32_t size);
    using ClearActiveMetadataFn = int32_t (*)(void* decoder, void* metadata);
    using GetInputFormatsFn = int32_t (*)(void* encoder, int32_t* formats, int formatCapacity, int* formatCount);
    using PrepareToEncodeFn = int32_t (*)(void* encoder, int width, int height, int32_t inputFormat,
                                          int32_t encodedFormat, int32_t encodingFlags, int32_t quality);
    using EncodeSampleFn = int32_t (*)(void* encoder, void* frame, int pitch);
    using GetSampleDataFn = int32_t (*)(void* encoder, void** sample, size_t* sampleSize);
    using OpenMetadataFn = int32_t (*)(void** metadataOut);
    using AddMetadataFn = int32_t (*)(void* metadata, uint32_t tag, int32_t type, size_t size, uint32_t* data,
                                      bool temporary);
    using AttachMetadataFn = int32_t (*)(void* encoder, void* metadata);
    using ApplyWatermarkFn = int32_t (*)(void* frame, int width, int height, int pitch, int32_t format);
    using InitSampleMetadataFn = int32_t (*)(void* metadata, int32_t track, void* sample, size_t sampleSize);
    using ReadMetadataFromSampleFn = int32_t (*)(void* metadata, void** data, size_t* size);
    using ReadMetadataFn = int32_t (*)(void* metadata, uint32_t* tag, int32_t* type, void** data, uint32_t* size);
    using FindMetadataFn = int32_t (*)(void* metadata, uint32_t tag, int32_t* type, void** data, uint32_t* size);

    DynlibCineform();
    ~DynlibCineform() override;

    // Keys 0/1 open an encoder, 2/3 a decoder; any other key answers false
    // and loads nothing. Loads the library and opens the encoder or decoder
    // inside it; a decoder also opens its metadata handle. True only when
    // all of that worked.
    virtual bool Open(int32_t key);
    // Closes the metadata handle and the encoder or decoder; frees the
    // library.
    void Unload() override;

    // Each answers true only when it may be used on this object, the entry
    // point exists and the library answered 0.
    // Decoder only, passing the decoder first.
    virtual bool CFHD_GetOutputFormats(void* sample, size_t sampleSize, int32_t* formats, int formatCapacity,
                                       int* formatCount);
    virtual bool CFHD_PrepareToDecode(int outputWidth, int outputHeight, int32_t outputFormat,
                                      int32_t decodedResolution, int32_t decodingFlags, void* sample,
                                      size_t sampleSize, int* actualWidth, int* actualHeight, int32_t* actualFormat);
    virtual bool CFHD_DecodeSample(void* sample, size_t sampleSize, void* output, int pitch);
    // An object holding a metadata handle: the decoder and the metadata
    // handle first.
    virtual bool CFHD_SetActiveMetadata(uint32_t tag, int32_t type, void* data, uint32_t size);
    // Decoder only.
    virtual bool CFHD_ClearActiveMetadata(void* metadata);
    // Encoder only, passing the encoder first.
    virtual bool CFHD_GetInputFormats(int32_t* formats, int formatCapacity, int* formatCount);
    virtual bool CFHD_PrepareToEncode(int width, int height, int32_t inputFormat, int32_t encodedFormat,
                                      int32_t encodingFlags, int32_t quality);
    virtual bool CFHD_EncodeSample(void* frame, int pitch);
    virtual bool CFHD_GetSampleData(void** sample, size_t* sampleSize);
    // Any object.
    virtual bool CFHD_OpenMetadata(void** metadataOut);
    // Encoder only, no encoder passed.
    virtual bool CFHD_AddMetadata(void* metadata, uint32_t tag, int32_t type, size_t size, uint32_t* data,
                                  bool temporary);
    // Encoder only, the encoder first.
    virtual bool CFHD_AttachMetadata(void* metadata);
    // Any object.
    virtual bool CFHD_CloseMetadata(void* metadata);
    // Encoder only; the library's answer is dropped.
    virtual void CFHD_ApplyWatermark(void* frame, int width, int height, int pitch, int32_t format);
    // An object holding a metadata handle, passing it first.
    virtual bool CFHD_InitSampleMetadata(int32_t track, void* sample, size_t sampleSize);
    virtual bool CFHD_ReadMetadataFromSample(void** data, size_t* size);
    virtual bool CFHD_ReadMetadata(uint32_t* tag, int32_t* type, void** data, uint32_t* size);
    virtual bool CFHD_FindMetadata(uint32_t tag, int32_t* type, void** data, uint32_t* size);

    bool IsDecoder() const { return m_decoder; }
    // The encoder or decoder inside the library, null when none.
    void* Handle() const { return m_handle; }
    void* Metadata() const { return m_metadata; }

private:
    bool DecoderReady() const { return m_decoder && m_handle; }
    bool EncoderReady() const { return !m_decoder && m_handle; }

    bool m_decoder = false;
    void* m_handle = nullptr;
    void* m_metadata = nullptr;
};
