/*
 * Drives a video codec library through one handle, which is either a decoder or an encoder
 * depending on the key given to Open. Open loads the library and creates the handle, and for a
 * decoder also a metadata handle; Unload releases them in reverse. The wrappers in between resolve
 * their function by index, check that the handle they need exists and turn the library's error
 * number into true or false. A function the loaded library does not export makes its wrapper
 * answer false.
 */
#include "streams/dynlib/dynlibcineform.h"

namespace {

// The codec library answers 0 for no error and an error number otherwise.
constexpr int32_t kCineformNoError = 0;

// One table serves both the decoder and the encoder library. The order has to match the entry
// index constants, because GetEntry finds a name by its position alone.
const StreamsDynlibEntry kEntries[] = {
    {"CFHD_OpenDecoder"},      {"CFHD_GetOutputFormats"},   {"CFHD_PrepareToDecode"},
    {"CFHD_DecodeSample"},     {"CFHD_SetActiveMetadata"},  {"CFHD_ClearActiveMetadata"},
    {"CFHD_CloseDecoder"},     {"CFHD_OpenEncoder"},        {"CFHD_GetInputFormats"},
    {"CFHD_PrepareToEncode"},  {"CFHD_EncodeSample"},       {"CFHD_GetSampleData"},
    {"CFHD_OpenMetadata"},     {"CFHD_AddMetadata"},        {"CFHD_AttachMetadata"},
    {"CFHD_CloseMetadata"},    {"CFHD_ApplyWatermark"},     {"CFHD_CloseEncoder"},
    {"CFHD_InitSampleMetadata"}, {"CFHD_ReadMetadataFromSample"}, {"CFHD_ReadMetadata"},
    {"CFHD_FindMetadata"},
};
// Catches a name added or removed without its index. Two names in swapped places still compile,
// and each wrapper would then call the other's function through the wrong type.
static_assert(sizeof kEntries / sizeof kEntries[0] == DynlibCineform::kEntryCount, "one name per entry index");

constexpr StreamsDynlibCandidate::Place kFile = StreamsDynlibCandidate::kFile;

// For each key the program's folder comes before its lib folder. With the program in /opt/app, key
// 3 tries /opt/app/libCFHDDecoder64.so and then /opt/app/lib/libCFHDDecoder64.so.
const StreamsDynlibCandidate kCandidates[] = {
    {0, "libCFHDEncoder.so", kFile},   {0, "lib/libCFHDEncoder.so", kFile},
    {1, "libCFHDEncoder64.so", kFile}, {1, "lib/libCFHDEncoder64.so", kFile},
    {2, "libCFHDDecoder.so", kFile},   {2, "lib/libCFHDDecoder.so", kFile},
    {3, "libCFHDDecoder64.so", kFile}, {3, "lib/libCFHDDecoder64.so", kFile},
};

}  // namespace

DynlibCineform::DynlibCineform() = default;

// The handles must be closed here: the base destructor frees only the module and knows nothing of
// them.
DynlibCineform::~DynlibCineform() { DynlibCineform::Unload(); }

bool DynlibCineform::Open(int32_t key) {
    // A key out of range is refused before anything changes, so a library already open stays
    // usable.
    if (key < 0 || key > 3) return false;
    // A library still loaded from before goes with its handles first.
    if (IsLoaded()) Unload();
    // Set only after the Unload above, which uses the old value to choose between the decoder's
    // and the encoder's close function.
    m_decoder = key >= kKeyDecoder;
    SetTables(kEntries, kEntryCount, kCandidates, int32_t(sizeof kCandidates / sizeof kCandidates[0]));
    if (!Load(key)) return false;
    auto open = EntryAs<OpenFn>(m_decoder ? kOpenDecoder : kOpenEncoder);
    void* handle = nullptr;
    // Success needs all three: the function exported, an answer of 0 and a handle filled in. On
    // failure the library itself stays loaded until the next Open, Unload or destruction.
    if (!open || open(&handle, nullptr) != kCineformNoError || !handle) return false;
    m_handle = handle;
    if (!m_decoder) return true;
    // When this fails Open answers false, but m_handle is already kept, so Unload still closes the
    // decoder.
    return CFHD_OpenMetadata(&m_metadata) && m_metadata;
}

// Everything is closed while the library is still loaded, since the close functions are themselves
// looked up in it. Clearing both fields makes a second call harmless.
void DynlibCineform::Unload() {
    if (m_metadata) {
        CFHD_CloseMetadata(m_metadata);
        m_metadata = nullptr;
    }
    if (m_handle) {
        if (auto close = EntryAs<CloseFn>(m_decoder ? kCloseDecoder : kCloseEncoder)) close(m_handle);
        m_handle = nullptr;
    }
    StreamsDynlib::Unload();
}

// The lookup comes before the readiness test and simply gives null when nothing is loaded; the
// library is called only after both tests pass. On an early false the output arguments are left
// untouched.
bool DynlibCineform::CFHD_GetOutputFormats(void* sample, size_t sampleSize, int32_t* formats, int formatCapacity,
                                           int* formatCount) {
    auto call = EntryAs<GetOutputFormatsFn>(kGetOutputFormats);
    return DecoderReady() && call && call(m_handle, sample, sampleSize, formats, formatCapacity, formatCount) == kCineformNoError;
}

bool DynlibCineform::CFHD_PrepareToDecode(int outputWidth, int outputHeight, int32_t outputFormat,
                                          int32_t decodedResolution, int32_t decodingFlags, void* sample,
                                          size_t sampleSize, int* actualWidth, int* actualHeight,
                                          int32_t* actualFormat) {
    auto call = EntryAs<PrepareToDecodeFn>(kPrepareToDecode);
    return DecoderReady() && call &&
           call(m_handle, outputWidth, outputHeight, outputFormat, decodedResolution, decodingFlags, sample,
                sampleSize, actualWidth, actualHeight, actualFormat) == kCineformNoError;
}

bool DynlibCineform::CFHD_DecodeSample(void* sample, size_t sampleSize, void* output, int pitch) {
    auto call = EntryAs<DecodeSampleFn>(kDecodeSample);
    return DecoderReady() && call && call(m_handle, sample, sampleSize, output, pitch) == kCineformNoError;
}

// Testing m_metadata is enough here: Open fills it only for a decoder key and only after m_handle
// was obtained.
bool DynlibCineform::CFHD_SetActiveMetadata(uint32_t tag, int32_t type, void* data, uint32_t size) {
    auto call = EntryAs<SetActiveMetadataFn>(kSetActiveMetadata);
    return m_metadata && call && call(m_handle, m_metadata, tag, type, data, size) == kCineformNoError;
}

// Works on the metadata handle the caller passes, not on m_metadata.
bool DynlibCineform::CFHD_ClearActiveMetadata(void* metadata) {
    auto call = EntryAs<ClearActiveMetadataFn>(kClearActiveMetadata);
    return DecoderReady() && call && call(m_handle, metadata) == kCineformNoError;
}

bool DynlibCineform::CFHD_GetInputFormats(int32_t* formats, int formatCapacity, int* formatCount) {
    auto call = EntryAs<GetInputFormatsFn>(kGetInputFormats);
    return EncoderReady() && call && call(m_handle, formats, formatCapacity, formatCount) == kCineformNoError;
}

bool DynlibCineform::CFHD_PrepareToEncode(int width, int height, int32_t inputFormat, int32_t encodedFormat,
                                          int32_t encodingFlags, int32_t quality) {
    auto call = EntryAs<PrepareToEncodeFn>(kPrepareToEncode);
    return EncoderReady() && call &&
           call(m_handle, width, height, inputFormat, encodedFormat, encodingFlags, quality) == kCineformNoError;
}

bool DynlibCineform::CFHD_EncodeSample(void* frame, int pitch) {
    auto call = EntryAs<EncodeSampleFn>(kEncodeSample);
    return EncoderReady() && call && call(m_handle, frame, pitch) == kCineformNoError;
}

// The library fills in the pointer and the size, so the caller supplies no buffer of its own.
bool DynlibCineform::CFHD_GetSampleData(void** sample, size_t* sampleSize) {
    auto call = EntryAs<GetSampleDataFn>(kGetSampleData);
    return EncoderReady() && call && call(m_handle, sample, sampleSize) == kCineformNoError;
}

// Has no readiness test, because it uses neither handle. Open uses it for m_metadata; a handle
// requested by any other caller is not recorded here, so Unload will not close it.
bool DynlibCineform::CFHD_OpenMetadata(void** metadataOut) {
    auto call = EntryAs<OpenMetadataFn>(kOpenMetadata);
    return call && call(metadataOut) == kCineformNoError;
}

// The encoder must be open although its handle is not passed: the values go into the caller's
// metadata handle, and CFHD_AttachMetadata is the call that hands that to the encoder.
bool DynlibCineform::CFHD_AddMetadata(void* metadata, uint32_t tag, int32_t type, size_t size, uint32_t* data,
                                      bool temporary) {
    auto call = EntryAs<AddMetadataFn>(kAddMetadata);
    return EncoderReady() && call && call(metadata, tag, type, size, data, temporary) == kCineformNoError;
}

bool DynlibCineform::CFHD_AttachMetadata(void* metadata) {
    auto call = EntryAs<AttachMetadataFn>(kAttachMetadata);
    return EncoderReady() && call && call(m_handle, metadata) == kCineformNoError;
}

// Must be called before Unload for a handle the caller opened, since afterwards the function can
// no longer be found and the answer is false. It does not clear m_metadata; Unload does that
// itself.
bool DynlibCineform::CFHD_CloseMetadata(void* metadata) {
    auto call = EntryAs<CloseFn>(kCloseMetadata);
    return call && call(metadata) == kCineformNoError;
}

// Without an open encoder or the function the frame is left as it was, and the caller is not told.
void DynlibCineform::CFHD_ApplyWatermark(void* frame, int width, int height, int pitch, int32_t format) {
    auto call = EntryAs<ApplyWatermarkFn>(kApplyWatermark);
    if (EncoderReady() && call) call(frame, width, height, pitch, format);
}

// This and the three reading calls below use m_metadata, which stays null after an encoder key, so
// they answer false there.
bool DynlibCineform::CFHD_InitSampleMetadata(int32_t track, void* sample, size_t sampleSize) {
    auto call = EntryAs<InitSampleMetadataFn>(kInitSampleMetadata);
    return m_metadata && call && call(m_metadata, track, sample, sampleSize) == kCineformNoError;
}

bool DynlibCineform::CFHD_ReadMetadataFromSample(void** data, size_t* size) {
    auto call = EntryAs<ReadMetadataFromSampleFn>(kReadMetadataFromSample);
    return m_metadata && call && call(m_metadata, data, size) == kCineformNoError;
}

// The tag is an output here, filled in by the library, whereas CFHD_FindMetadata takes the tag to
// look for. The error number is reduced to false, so the caller cannot tell why no item was
// delivered.
bool DynlibCineform::CFHD_ReadMetadata(uint32_t* tag, int32_t* type, void** data, uint32_t* size) {
    auto call = EntryAs<ReadMetadataFn>(kReadMetadata);
    return m_metadata && call && call(m_metadata, tag, type, data, size) == kCineformNoError;
}

bool DynlibCineform::CFHD_FindMetadata(uint32_t tag, int32_t* type, void** data, uint32_t* size) {
    auto call = EntryAs<FindMetadataFn>(kFindMetadata);
    return m_metadata && call && call(m_metadata, tag, type, data, size) == kCineformNoError;
}
