// Loader of the DNxHD codec library ("libstreamsdnxhd.so", 64-bit build
// "libstreamsdnxhd_64.so"), looked for in the program's folder and then in
// its lib/ subfolder.
//
// Library set-up is counted per library: the first object to open a library
// initialises it, the last one to unload it cleans it up. Every open object
// holds a codec instance of its own, so any number of users can encode and
// decode side by side; the library's calls themselves are serialised by the
// codec node's lock.
//
// The library's interface, every call answering 0 for success unless
// stated (the codec instance is pointer-sized):
//   int32_t dnxhdInitializeAvidOptimizedDNxHDCodec(void)
//   int32_t dnxhdFinalAvidOptimizedDNxHDCleanUp(void)
//   void*   dnxhdCreateAvidOptimizedDNxHDCodec(void)   null on failure
//   int32_t dnxhdDeleteAvidOptimizedDNxHDCodec(void* codec)
//   and the calls below, each taking the codec first.
#pragma once

#include "streams/dynlib/dynlib.h"

#include <cstdint>

class DynlibDnxHd : public StreamsDynlib {
public:
    // Base key; add 1 in a 64-bit build.
    static constexpr int32_t kKey = 0;

    enum EntryIndex : int32_t {
        kInitialize = 0,     // dnxhdInitializeAvidOptimizedDNxHDCodec
        kFinalCleanUp,       // dnxhdFinalAvidOptimizedDNxHDCleanUp
        kCreateCodec,        // dnxhdCreateAvidOptimizedDNxHDCodec
        kDeleteCodec,        // dnxhdDeleteAvidOptimizedDNxHDCodec
        kGetAPIVersion,
        kPopulateUncompInfo,
        kSetCompressionID,
        kSetInputOutputDataTypes,
        kSetRowBytesForEncode,
        kSetNumThreadsForEncode,
        kEncodeFrame,
        kSetRowBytesForDecode,
        kSetNumThreadsForDecode,
        kDecodeFrame,
        kGetMaxCompressedBufferSize,
        kEntryCount
    };

    using InitializeFn = int32_t (*)();
    using FinalCleanUpFn = int32_t (*)();
    using CreateCodecFn = void* (*)();
    using DeleteCodecFn = int32_t (*)(void* codec);
    using GetAPIVersionFn = int32_t (*)(void* codec, int32_t* major, int32_t* minor, int32_t* revision,
                                        int32_t* build, int32_t* codecMajor, int32_t* codecMinor);
    // Four values describing the uncompressed picture (the DNxHD node passes
    // 1, 2, 32 or 64, 1) and a reserved fifth (0).
    using PopulateUncompInfoFn = int32_t (*)(void* codec, int32_t info1, int32_t info2, int32_t info3,
                                             int32_t info4, int32_t reserved);
    using SetValueFn = int32_t (*)(void* codec, int32_t value);
    using EncodeFrameFn = int32_t (*)(void* codec, const void* source, void* target, uint32_t sourceSize,
                                      uint32_t targetCapacity, uint32_t* compressedSize);
    using DecodeFrameFn = int32_t (*)(void* codec, const void* source, uint32_t sourceSize, void* target,
                                      uint32_t targetSize);
    using GetMaxCompressedBufferSizeFn = uint32_t (*)();

    DynlibDnxHd();
    ~DynlibDnxHd() override;

    // Loads the library of that key; the first object to hold it initialises
    // it. Then creates this object's codec instance. False when nothing
    // loaded, the initialisation failed, or no codec instance came (the
    // library then stays loaded until Unload, holding nothing else).
    virtual bool Open(int32_t key);
    // Deletes the codec instance, gives up this object's share of the
    // library's set-up (the last share cleans it up), frees the library.
    void Unload() override;

    // The codec calls. Each passes this object's codec instance first and
    // answers true only when the entry point exists, the object holds a
    // codec instance and the library answered 0.
    virtual bool dnxhdGetAPIVersion(int32_t* major, int32_t* minor, int32_t* revision, int32_t* build,
                                    int32_t* codecMajor, int32_t* codecMinor);
    virtual bool dnxhdPopulateUncompInfo(int32_t info1, int32_t info2, int32_t info3, int32_t info4,
                                         int32_t reserved);
    virtual bool dnxhdSetCompressionID(int32_t compressionId);
    virtual bool dnxhdSetInputOutputDataTypes(int32_t dataTypes);
    virtual bool dnxhdSetRowBytesForEncode(int32_t rowBytes);
    virtual bool dnxhdSetNumThreadsForEncode(int32_t threads);
    virtual bool dnxhdEncodeFrame(const void* source, void* target, uint32_t sourceSize, uint32_t targetCapacity,
                                  uint32_t* compressedSize);
    virtual bool dnxhdSetRowBytesForDecode(int32_t rowBytes);
    virtual bool dnxhdSetNumThreadsForDecode(int32_t threads);
    virtual bool dnxhdDecodeFrame(const void* source, uint32_t sourceSize, void* target, uint32_t targetSize);
    // The largest compressed frame; 0 when the entry point is missing or the
    // object holds no codec instance.
    virtual uint32_t dnxhdGetMaxCompressedBufferSize();

    // The codec instance, null when none.
    void* Codec() const { return m_codec; }

private:
    bool SetValue(EntryIndex index, int32_t value);
    // Gives up this object's share of the library's set-up.
    void ReleaseInitialisation();

    void* m_codec = nullptr;
    // This object counts among the users of the library's set-up.
    bool m_initialised = false;
};
