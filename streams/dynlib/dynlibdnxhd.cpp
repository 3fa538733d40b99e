/*
 * Fills the loader's table with the DNxHD library's entry points and wraps its codec calls in
 * plain answers. Open goes through three stages: load, join the shared set-up, create a codec;
 * Unload takes them back in reverse order. m_codec and m_initialised record how far Open came, so
 * Unload also suits a half-opened or already closed object. The wrappers fetch their entry point
 * on every call and leave the library alone while m_codec is null.
 */
#include "streams/dynlib/dynlibdnxhd.h"

namespace {

// The codec library answers 0 for no error and an error number otherwise.
constexpr int32_t kDnxNoError = 0;

// Position is the link to EntryIndex: the name in row n is fetched through index n. The assert
// below compares only the counts, so two swapped rows would still compile and send a call through
// the wrong signature.
const StreamsDynlibEntry kEntries[] = {
    {"dnxhdInitializeAvidOptimizedDNxHDCodec"},
    {"dnxhdFinalAvidOptimizedDNxHDCleanUp"},
    {"dnxhdCreateAvidOptimizedDNxHDCodec"},
    {"dnxhdDeleteAvidOptimizedDNxHDCodec"},
    {"dnxhdGetAPIVersion"},
    {"dnxhdPopulateUncompInfo"},
    {"dnxhdSetCompressionID"},
    {"dnxhdSetInputOutputDataTypes"},
    {"dnxhdSetRowBytesForEncode"},
    {"dnxhdSetNumThreadsForEncode"},
    {"dnxhdEncodeFrame"},
    {"dnxhdSetRowBytesForDecode"},
    {"dnxhdSetNumThreadsForDecode"},
    {"dnxhdDecodeFrame"},
    {"dnxhdGetMaxCompressedBufferSize"},
};
static_assert(sizeof kEntries / sizeof kEntries[0] == DynlibDnxHd::kEntryCount, "one name per entry index");

constexpr StreamsDynlibCandidate::Place kFile = StreamsDynlibCandidate::kFile;

const StreamsDynlibCandidate kCandidates[] = {
    {0, "libstreamsdnxhd.so", kFile},
    {0, "lib/libstreamsdnxhd.so", kFile},
    {1, "libstreamsdnxhd_64.so", kFile},
    {1, "lib/libstreamsdnxhd_64.so", kFile},
};

}  // namespace

DynlibDnxHd::DynlibDnxHd() = default;

DynlibDnxHd::~DynlibDnxHd() { DynlibDnxHd::Unload(); }

bool DynlibDnxHd::Open(int32_t key) {
    // Load receives nothing but the key, so the names and candidates have to be in place first.
    SetTables(kEntries, kEntryCount, kCandidates, int32_t(sizeof kCandidates / sizeof kCandidates[0]));
    if (!Load(key)) return false;
    // A missing initialise entry counts as a failed set-up, just like a non-zero answer.
    m_initialised = JoinSharedSetUp([this] {
        auto initialize = EntryAs<InitializeFn>(kInitialize);
        return initialize && initialize() == kDnxNoError;
    });
    if (!m_initialised) return false;
    auto create = EntryAs<CreateCodecFn>(kCreateCodec);
    m_codec = create ? create() : nullptr;
    if (m_codec) return true;
    // The share goes back while the library is still loaded, and the cleared flag keeps a later
    // Unload from giving it back twice.
    ReleaseInitialisation();
    return false;
}

void DynlibDnxHd::Unload() {
    // The codec goes first, since deleting it runs library code that needs both the set-up and the
    // loaded library.
    if (m_codec) {
        if (auto destroy = EntryAs<DeleteCodecFn>(kDeleteCodec)) destroy(m_codec);
        m_codec = nullptr;
    }
    ReleaseInitialisation();
    StreamsDynlib::Unload();
}

void DynlibDnxHd::ReleaseInitialisation() {
    if (!m_initialised) return;
    m_initialised = false;
    LeaveSharedSetUp([this] {
        if (auto cleanUp = EntryAs<FinalCleanUpFn>(kFinalCleanUp)) cleanUp();
    });
}

// Common path of the six setters that take one number; index must name an entry with SetValueFn's
// signature.
bool DynlibDnxHd::SetValue(EntryIndex index, int32_t value) {
    auto call = EntryAs<SetValueFn>(index);
    return call && m_codec && call(m_codec, value) == kDnxNoError;
}

bool DynlibDnxHd::dnxhdGetAPIVersion(int32_t* major, int32_t* minor, int32_t* revision, int32_t* build,
                                     int32_t* codecMajor, int32_t* codecMinor) {
    auto call = EntryAs<GetAPIVersionFn>(kGetAPIVersion);
    return call && m_codec && call(m_codec, major, minor, revision, build, codecMajor, codecMinor) == kDnxNoError;
}

bool DynlibDnxHd::dnxhdPopulateUncompInfo(int32_t info1, int32_t info2, int32_t info3, int32_t info4,
                                          int32_t reserved) {
    auto call = EntryAs<PopulateUncompInfoFn>(kPopulateUncompInfo);
    return call && m_codec && call(m_codec, info1, info2, info3, info4, reserved) == kDnxNoError;
}

bool DynlibDnxHd::dnxhdSetCompressionID(int32_t compressionId) { return SetValue(kSetCompressionID, compressionId); }

bool DynlibDnxHd::dnxhdSetInputOutputDataTypes(int32_t dataTypes) {
    return SetValue(kSetInputOutputDataTypes, dataTypes);
}

bool DynlibDnxHd::dnxhdSetRowBytesForEncode(int32_t rowBytes) { return SetValue(kSetRowBytesForEncode, rowBytes); }

bool DynlibDnxHd::dnxhdSetNumThreadsForEncode(int32_t threads) { return SetValue(kSetNumThreadsForEncode, threads); }

bool DynlibDnxHd::dnxhdEncodeFrame(const void* source, void* target, uint32_t sourceSize, uint32_t targetCapacity,
                                   uint32_t* compressedSize) {
    auto call = EntryAs<EncodeFrameFn>(kEncodeFrame);
    return call && m_codec && call(m_codec, source, target, sourceSize, targetCapacity, compressedSize) == kDnxNoError;
}

bool DynlibDnxHd::dnxhdSetRowBytesForDecode(int32_t rowBytes) { return SetValue(kSetRowBytesForDecode, rowBytes); }

bool DynlibDnxHd::dnxhdSetNumThreadsForDecode(int32_t threads) { return SetValue(kSetNumThreadsForDecode, threads); }

// Here each pointer is followed by its size, whereas dnxhdEncodeFrame takes both pointers first
// and then both sizes.
bool DynlibDnxHd::dnxhdDecodeFrame(const void* source, uint32_t sourceSize, void* target, uint32_t targetSize) {
    auto call = EntryAs<DecodeFrameFn>(kDecodeFrame);
    return call && m_codec && call(m_codec, source, sourceSize, target, targetSize) == kDnxNoError;
}

uint32_t DynlibDnxHd::dnxhdGetMaxCompressedBufferSize() {
    auto call = EntryAs<GetMaxCompressedBufferSizeFn>(kGetMaxCompressedBufferSize);
    return call && m_codec ? call() : 0;
}
