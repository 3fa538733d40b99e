/*
 * Forwards Video for Windows codec calls to a shared library that is loaded at run time. Open
 * hands the base loader the entry names and candidate paths and then loads. After that, each
 * wrapper fetches its entry by index, casts it to the matching function type and passes its
 * arguments on unchanged. When the entry is null, the wrapper returns a fixed fallback instead, so
 * callers need no check of their own before calling.
 */
#include "streams/dynlib/dynlibvfw.h"

namespace {

// The order must follow EntryIndex, because wrappers look entries up by index: ICLocate is sixth
// here and kICLocate is 5. A name in the wrong place would be called through another entry's
// signature.
const StreamsDynlibEntry kEntries[] = {
    {"ICInfo"},      {"ICOpen"},       {"ICClose"},                  {"ICGetInfo"},
    {"ICSendMessage"}, {"ICLocate"},   {"ICCompress"},               {"ICDecompress"},
    {"StreamsVfwTestAddCodec"},        {"StreamsVfwTestLocateCount"},
};
// Catches a missing or extra name, but not two names that are swapped.
static_assert(sizeof kEntries / sizeof kEntries[0] == DynlibVfw::kEntryCount, "one name per entry index");

constexpr StreamsDynlibCandidate::Place kFile = StreamsDynlibCandidate::kFile;

// The leading 0 and 1 are the two values Open can pass to Load, so both builds have the same pair
// of paths, with the plain name ahead of lib/.
const StreamsDynlibCandidate kCandidates[] = {
    {0, "libstreamsvfw.so", kFile}, {0, "lib/libstreamsvfw.so", kFile},
    {1, "libstreamsvfw.so", kFile}, {1, "lib/libstreamsvfw.so", kFile},
};

using InfoFn = int32_t (*)(uint32_t, uint32_t, VfwCodecInfo*);
using OpenFn = void* (*)(uint32_t, uint32_t, uint32_t);
using CloseFn = int32_t (*)(void*);
using GetInfoFn = intptr_t (*)(void*, VfwCodecInfo*, uint32_t);
using SendFn = intptr_t (*)(void*, uint32_t, intptr_t, intptr_t);
using LocateFn = void* (*)(uint32_t, uint32_t, const VfwBitmapHeader*, const VfwBitmapHeader*, uint16_t);
using CompressFn = int32_t (*)(void*, uint32_t, VfwBitmapHeader*, void*, const VfwBitmapHeader*, const void*,
                               uint32_t*, uint32_t*, int32_t, uint32_t, uint32_t, const VfwBitmapHeader*,
                               const void*);
using DecompressFn = int32_t (*)(void*, uint32_t, const VfwBitmapHeader*, const void*, const VfwBitmapHeader*,
                                 void*);
using AddFn = int32_t (*)(const char*, uint32_t, uint32_t, const char*, uint32_t, uint32_t);
using CountFn = int32_t (*)();

}  // namespace

DynlibVfw::DynlibVfw() = default;

// The qualified name makes this a direct call, with no virtual dispatch during destruction.
DynlibVfw::~DynlibVfw() { DynlibVfw::Unload(); }

bool DynlibVfw::Open() {
    // A repeated call keeps the loaded layer and its tables; after a failed load, the next call
    // tries again.
    if (IsLoaded()) return true;
    SetTables(kEntries, kEntryCount, kCandidates, int32_t(sizeof kCandidates / sizeof kCandidates[0]));
    // The layer's codecs leave libavcodec's state behind; it stays mapped.
    SetStayResident(true);
    // With 8-byte pointers the key is 0 + 1 = 1, with 4-byte pointers 0.
    return Load(kKey + (sizeof(void*) == 8 ? 1 : 0));
}

int32_t DynlibVfw::ICInfo(uint32_t type, uint32_t number, VfwCodecInfo* info) {
    auto call = EntryAs<InfoFn>(kICInfo);
    return call ? call(type, number, info) : 0;
}

void* DynlibVfw::ICOpen(uint32_t type, uint32_t handler, uint32_t mode) {
    auto call = EntryAs<OpenFn>(kICOpen);
    return call ? call(type, handler, mode) : nullptr;
}

int32_t DynlibVfw::ICClose(void* codec) {
    auto call = EntryAs<CloseFn>(kICClose);
    // A null codec gets kVfwBadParam even with the layer loaded, and never reaches it.
    return call && codec ? call(codec) : kVfwBadParam;
}

intptr_t DynlibVfw::ICGetInfo(void* codec, VfwCodecInfo* info, uint32_t size) {
    auto call = EntryAs<GetInfoFn>(kICGetInfo);
    // Without the entry, 0 means no bytes were copied, and info is left as the caller had it.
    return call ? call(codec, info, size) : 0;
}

intptr_t DynlibVfw::ICSendMessage(void* codec, uint32_t message, intptr_t first, intptr_t second) {
    auto call = EntryAs<SendFn>(kICSendMessage);
    return call ? call(codec, message, first, second) : kVfwUnsupported;
}

void* DynlibVfw::ICLocate(uint32_t type, uint32_t handler, const VfwBitmapHeader* in, const VfwBitmapHeader* out,
                          uint16_t mode) {
    auto call = EntryAs<LocateFn>(kICLocate);
    return call ? call(type, handler, in, out, mode) : nullptr;
}

int32_t DynlibVfw::ICCompress(void* codec, uint32_t flags, VfwBitmapHeader* outHeader, void* out,
                              const VfwBitmapHeader* inHeader, const void* in, uint32_t* chunkId,
                              uint32_t* frameFlags, int32_t frameNumber, uint32_t frameSize, uint32_t quality,
                              const VfwBitmapHeader* previousHeader, const void* previous) {
    auto call = EntryAs<CompressFn>(kICCompress);
    // On the fallback path nothing is written to outHeader, out, chunkId or frameFlags, so callers
    // must check the result before reading them.
    return call ? call(codec, flags, outHeader, out, inHeader, in, chunkId, frameFlags, frameNumber, frameSize,
                       quality, previousHeader, previous)
                : kVfwUnsupported;
}

int32_t DynlibVfw::ICDecompress(void* codec, uint32_t flags, const VfwBitmapHeader* inHeader, const void* in,
                                const VfwBitmapHeader* outHeader, void* out) {
    auto call = EntryAs<DecompressFn>(kICDecompress);
    return call ? call(codec, flags, inHeader, in, outHeader, out) : kVfwUnsupported;
}

int32_t DynlibVfw::TestAddCodec(const char* driver, uint32_t type, uint32_t handler, const char* description,
                                uint32_t decodeMask, uint32_t encodeMask) {
    auto call = EntryAs<AddFn>(kTestAddCodec);
    // -1 keeps a missing layer apart from a count of 0 codecs.
    return call ? call(driver, type, handler, description, decodeMask, encodeMask) : -1;
}

int32_t DynlibVfw::TestLocateCount() {
    auto call = EntryAs<CountFn>(kTestLocateCount);
    return call ? call() : -1;
}
