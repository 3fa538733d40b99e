// A stand-in DNxHD codec library for the loader's tests: exports the entry
// points DynlibDnxHd calls, keeps each codec instance's settings apart, and
// counts set-up and tear-down so a test can see who initialised what.
//
// It is strict where a real library may be lenient: a second initialisation
// without clean-up, a codec call before initialisation or on an instance
// that was never created (or was deleted) all fail.
//
// Built twice: complete, and with DNXHD_STANDIN_PARTIAL without
// dnxhdGetAPIVersion, to show that a missing entry point fails only its own
// wrapper.
#include "streams/dynlib/dynlibdnxhd.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>
#include <type_traits>

namespace {

struct Codec {
    int32_t compressionId = 0;
    int32_t dataTypes = 0;
    int32_t rowBytesEncode = 0;
    int32_t rowBytesDecode = 0;
    int32_t threadsEncode = 0;
    int32_t threadsDecode = 0;
    int32_t info[4] = {};
};

// What an encoded frame carries, so a decode can check it came from a codec
// set up the same way.
struct FrameHeader {
    uint32_t magic;
    int32_t compressionId;
    int32_t rowBytes;
    uint32_t sourceSize;
    uint32_t checksum;
};
constexpr uint32_t kFrameMagic = 0x444e5831;  // "DNX1"
constexpr uint32_t kMaxCompressed = 4096;

std::mutex g_mutex;
bool g_initialised = false;
int g_initializeCalls = 0;
int g_cleanUpCalls = 0;
int g_failInitialize = 0;
int g_failCreate = 0;
std::set<Codec*> g_codecs;

Codec* Live(void* codec) {
    if (!g_initialised) return nullptr;
    auto found = g_codecs.find(static_cast<Codec*>(codec));
    return found == g_codecs.end() ? nullptr : *found;
}

uint32_t Checksum(const uint8_t* data, uint32_t size) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < size; ++i) sum = sum * 31 + data[i];
    return sum;
}

// Setters share one form: fail unless the instance is live.
template <int32_t Codec::*Field>
int32_t SetField(void* codec, int32_t value) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Codec* c = Live(codec);
    if (!c) return 1;
    c->*Field = value;
    return 0;
}

}  // namespace

extern "C" {

int32_t dnxhdInitializeAvidOptimizedDNxHDCodec() {
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_initializeCalls;
    if (g_failInitialize > 0) {
        --g_failInitialize;
        return 1;
    }
    if (g_initialised) return 2;
    g_initialised = true;
    return 0;
}

int32_t dnxhdFinalAvidOptimizedDNxHDCleanUp() {
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_cleanUpCalls;
    if (!g_initialised || !g_codecs.empty()) return 1;
    g_initialised = false;
    return 0;
}

void* dnxhdCreateAvidOptimizedDNxHDCodec() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_initialised) return nullptr;
    if (g_failCreate > 0) {
        --g_failCreate;
        return nullptr;
    }
    Codec* codec = new Codec;
    g_codecs.insert(codec);
    return codec;
}

int32_t dnxhdDeleteAvidOptimizedDNxHDCodec(void* codec) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Codec* c = Live(codec);
    if (!c) return 1;
    g_codecs.erase(c);
    delete c;
    return 0;
}

#ifndef DNXHD_STANDIN_PARTIAL
int32_t dnxhdGetAPIVersion(void* codec, int32_t* major, int32_t* minor, int32_t* revision, int32_t* build,
                           int32_t* codecMajor, int32_t* codecMinor) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!Live(codec)) return 1;
    *major = 2;
    *minor = 3;
    *revision = 4;
    *build = 5;
    *codecMajor = 6;
    *codecMinor = 7;
    return 0;
}
#endif

int32_t dnxhdPopulateUncompInfo(void* codec, int32_t info1, int32_t info2, int32_t info3, int32_t info4,
                                int32_t reserved) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Codec* c = Live(codec);
    if (!c || reserved != 0) return 1;
    c->info[0] = info1;
    c->info[1] = info2;
    c->info[2] = info3;
    c->info[3] = info4;
    return 0;
}

int32_t dnxhdSetCompressionID(void* codec, int32_t value) { return SetField<&Codec::compressionId>(codec, value); }
int32_t dnxhdSetInputOutputDataTypes(void* codec, int32_t value) { return SetField<&Codec::dataTypes>(codec, value); }
int32_t dnxhdSetRowBytesForEncode(void* codec, int32_t value) { return SetField<&Codec::rowBytesEncode>(codec, value); }
int32_t dnxhdSetNumThreadsForEncode(void* codec, int32_t value) {
    return SetField<&Codec::threadsEncode>(codec, value);
}
int32_t dnxhdSetRowBytesForDecode(void* codec, int32_t value) { return SetField<&Codec::rowBytesDecode>(codec, value); }
int32_t dnxhdSetNumThreadsForDecode(void* codec, int32_t value) {
    return SetField<&Codec::threadsDecode>(codec, value);
}

int32_t dnxhdEncodeFrame(void* codec, const void* source, void* target, uint32_t sourceSize, uint32_t targetCapacity,
                         uint32_t* compressedSize) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Codec* c = Live(codec);
    if (!c || !source || !target || !compressedSize) return 1;
    if (c->dataTypes != 1 || c->compressionId == 0) return 3;  // not set up for encoding
    if (targetCapacity < sizeof(FrameHeader)) return 4;
    const FrameHeader header{kFrameMagic, c->compressionId, c->rowBytesEncode, sourceSize,
                             Checksum(static_cast<const uint8_t*>(source), sourceSize)};
    std::memcpy(target, &header, sizeof header);
    *compressedSize = sizeof header;
    return 0;
}

int32_t dnxhdDecodeFrame(void* codec, const void* source, uint32_t sourceSize, void* target, uint32_t targetSize) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Codec* c = Live(codec);
    if (!c || !source || !target) return 1;
    if (c->dataTypes != 2) return 3;  // not set up for decoding
    FrameHeader header;
    if (sourceSize < sizeof header) return 5;
    std::memcpy(&header, source, sizeof header);
    if (header.magic != kFrameMagic || header.compressionId != c->compressionId) return 5;
    // A picture the test can recognise: every byte the checksum's low byte.
    std::memset(target, int(header.checksum & 0xff), targetSize);
    return 0;
}

uint32_t dnxhdGetMaxCompressedBufferSize() { return kMaxCompressed; }

// Test controls.
int dnxhdStandinInitializeCalls() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_initializeCalls;
}

int dnxhdStandinCleanUpCalls() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_cleanUpCalls;
}

int dnxhdStandinInitialised() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_initialised ? 1 : 0;
}

int dnxhdStandinLiveCodecs() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return int(g_codecs.size());
}

// The next n initialisations (or codec creations) fail.
void dnxhdStandinFailInitialize(int n) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_failInitialize = n;
}

void dnxhdStandinFailCreate(int n) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_failCreate = n;
}

}  // extern "C"

// The loader calls these through its own function types: they must agree.
static_assert(std::is_same_v<decltype(&dnxhdInitializeAvidOptimizedDNxHDCodec), DynlibDnxHd::InitializeFn>);
static_assert(std::is_same_v<decltype(&dnxhdFinalAvidOptimizedDNxHDCleanUp), DynlibDnxHd::FinalCleanUpFn>);
static_assert(std::is_same_v<decltype(&dnxhdCreateAvidOptimizedDNxHDCodec), DynlibDnxHd::CreateCodecFn>);
static_assert(std::is_same_v<decltype(&dnxhdDeleteAvidOptimizedDNxHDCodec), DynlibDnxHd::DeleteCodecFn>);
#ifndef DNXHD_STANDIN_PARTIAL
static_assert(std::is_same_v<decltype(&dnxhdGetAPIVersion), DynlibDnxHd::GetAPIVersionFn>);
#endif
static_assert(std::is_same_v<decltype(&dnxhdPopulateUncompInfo), DynlibDnxHd::PopulateUncompInfoFn>);
static_assert(std::is_same_v<decltype(&dnxhdSetCompressionID), DynlibDnxHd::SetValueFn>);
static_assert(std::is_same_v<decltype(&dnxhdEncodeFrame), DynlibDnxHd::EncodeFrameFn>);
static_assert(std::is_same_v<decltype(&dnxhdDecodeFrame), DynlibDnxHd::DecodeFrameFn>);
static_assert(std::is_same_v<decltype(&dnxhdGetMaxCompressedBufferSize), DynlibDnxHd::GetMaxCompressedBufferSizeFn>);
