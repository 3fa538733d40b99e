/*
 * Loads the QuickTime-style layer "libstreamsqt.so" and forwards components, compression
 * sequences, offscreens, handles and movies to its C entry points. Open loads the library once;
 * after that each wrapper looks up its entry, casts it to the matching function type and passes
 * the arguments on. When an entry is missing the wrapper answers an error code, null, 0, false or
 * -1 instead, so a caller can treat it like a failed call. The objects the library hands out are
 * passed back to it unchanged, and the wrappers keep no record of them.
 */
#include "streams/dynlib/dynlibqt.h"

namespace {

// The order is that of DynlibQt's entry indices, since each wrapper finds its function by
// position. A new name goes in at the same place in both lists, and the movie calls must stay
// together for HasMovieCalls.
const StreamsDynlibEntry kEntries[] = {
    {"StreamsQtInitialize"},
    {"StreamsQtTerminate"},
    {"StreamsQtDispatch"},
    {"StreamsQtFindNextComponent"},
    {"StreamsQtGetComponentDescription"},
    {"StreamsQtOpenComponent"},
    {"StreamsQtCloseComponent"},
    {"StreamsQtGetComponentResource"},
    {"StreamsQtGetCodecInfo"},
    {"StreamsQtComponentCanDo"},
    {"StreamsQtCallComponent"},
    {"StreamsQtBeginCompression"},
    {"StreamsQtMaxCompressionSize"},
    {"StreamsQtCompressFrame"},
    {"StreamsQtBeginDecompression"},
    {"StreamsQtDecompressFrame"},
    {"StreamsQtEndSequence"},
    {"StreamsQtAddDescriptionExtension"},
    {"StreamsQtNewOffscreen"},
    {"StreamsQtDisposeOffscreen"},
    {"StreamsQtOffscreenPixMap"},
    {"StreamsQtSetOffscreenPixels"},
    {"StreamsQtNewHandle"},
    {"StreamsQtDisposeHandle"},
    {"StreamsQtGetHandleSize"},
    {"StreamsQtSetHandleSize"},
    {"StreamsQtHandleBytes"},
    {"StreamsQtTestAddComponent"},
    {"StreamsQtTestNextDialog"},
    {"StreamsQtTestSequenceCount"},
    {"StreamsQtTestInitializeCount"},
    {"StreamsQtOpenMovie"},
    {"StreamsQtCreateMovie"},
    {"StreamsQtDisposeMovie"},
    {"StreamsQtCountTracks"},
    {"StreamsQtGetTrackInfo"},
    {"StreamsQtGetTrackDescription"},
    {"StreamsQtGetMediaSample"},
    {"StreamsQtGetMovieTimecode"},
    {"StreamsQtAddVideoTrack"},
    {"StreamsQtAddSoundTrack"},
    {"StreamsQtSetMovieTimecode"},
    {"StreamsQtAddMediaSample"},
    {"StreamsQtFinishMovie"},
};
// Compares the counts only; names in the wrong order pass it and would be called with another
// function's arguments.
static_assert(sizeof kEntries / sizeof kEntries[0] == DynlibQt::kEntryCount, "one name per entry index");

constexpr StreamsDynlibCandidate::Place kFile = StreamsDynlibCandidate::kFile;

// The first number is the key that Open computes. Both builds use the same file name, listed bare
// and under lib/.
const StreamsDynlibCandidate kCandidates[] = {
    {0, "libstreamsqt.so", kFile}, {0, "lib/libstreamsqt.so", kFile},
    {1, "libstreamsqt.so", kFile}, {1, "lib/libstreamsqt.so", kFile},
};

using InitializeFn = int32_t (*)(uint32_t);
using TerminateFn = void (*)();
using DispatchFn = int32_t (*)(uint32_t, intptr_t, intptr_t);
using FindFn = QtComponent (*)(QtComponent, const QtComponentDescription*);
using DescribeFn = int32_t (*)(QtComponent, QtComponentDescription*);
using OpenFn = int32_t (*)(QtComponent, QtInstance*);
using CloseFn = int32_t (*)(QtInstance);
using ResourceFn = int32_t (*)(QtComponent, uint32_t, int16_t, QtHandle*);
using CodecInfoFn = int32_t (*)(QtCodecInfo*, uint32_t, QtComponent);
using CanDoFn = int32_t (*)(QtInstance, int16_t);
using CallFn = int32_t (*)(QtInstance, int16_t, intptr_t, intptr_t);
using BeginCompressionFn = int32_t (*)(QtSequence*, QtPixMap, const QtRect*, int16_t, uint32_t, QtComponent, uint32_t,
                                       uint32_t, int32_t, uint32_t, QtHandle, QtHandle);
using MaxSizeFn = int32_t (*)(QtPixMap, const QtRect*, int16_t, uint32_t, uint32_t, QtComponent, int32_t*);
using CompressFn = int32_t (*)(QtSequence, QtPixMap, const QtRect*, uint32_t, void*, int32_t, int32_t*);
using BeginDecompressionFn = int32_t (*)(QtSequence*, QtHandle, const void*, int32_t, QtOffscreen, const QtRect*,
                                         uint32_t, QtComponent);
using DecompressFn = int32_t (*)(QtSequence, const void*, int32_t, uint32_t);
using EndFn = int32_t (*)(QtSequence);
using ExtensionFn = int32_t (*)(QtHandle, QtHandle, uint32_t);
using NewOffscreenFn = int32_t (*)(QtOffscreen*, uint32_t, const QtRect*, void*, void*, uint32_t, void*, int32_t);
using DisposeOffscreenFn = void (*)(QtOffscreen);
using PixMapFn = QtPixMap (*)(QtOffscreen);
using SetPixelsFn = int32_t (*)(QtOffscreen, void*, int32_t);
using NewHandleFn = QtHandle (*)(int32_t);
using DisposeHandleFn = void (*)(QtHandle);
using HandleSizeFn = int32_t (*)(QtHandle);
using SetHandleSizeFn = int32_t (*)(QtHandle, int32_t);
using HandleBytesFn = void* (*)(QtHandle);
using AddComponentFn = int32_t (*)(uint32_t, uint32_t, uint32_t, const char*, int16_t, int16_t, const uint32_t*,
                                   int32_t, int32_t);
using NextDialogFn = void (*)(int32_t, const void*, int32_t);
using CountFn = int32_t (*)();
using MovieFn = int32_t (*)(const char*, QtMovie*);
using DisposeMovieFn = void (*)(QtMovie);
using CountTracksFn = int32_t (*)(QtMovie);
using TrackInfoFn = int32_t (*)(QtMovie, int32_t, QtTrackInfo*);
using TrackDescriptionFn = int32_t (*)(QtMovie, int32_t, QtHandle);
using MediaSampleFn = int32_t (*)(QtMovie, int32_t, int64_t, void*, int64_t, int64_t*, int64_t*);
using GetTimecodeFn = int32_t (*)(QtMovie, int64_t*, int32_t*);
using AddVideoTrackFn = int32_t (*)(QtMovie, uint32_t, int32_t, int32_t, int32_t, int32_t, int32_t*);
using AddSoundTrackFn = int32_t (*)(QtMovie, const QtSoundDescription*, int32_t*);
using SetTimecodeFn = int32_t (*)(QtMovie, int64_t, int32_t);
using AddSampleFn = int32_t (*)(QtMovie, int32_t, const void*, int64_t, int64_t, int64_t, uint32_t);
using FinishMovieFn = int32_t (*)(QtMovie);

}  // namespace

DynlibQt::DynlibQt() = default;

DynlibQt::~DynlibQt() { DynlibQt::Unload(); }

bool DynlibQt::Open() {
    // An earlier load is kept, so Open may be called repeatedly without setting the tables again.
    if (IsLoaded()) return true;
    SetTables(kEntries, kEntryCount, kCandidates, int32_t(sizeof kCandidates / sizeof kCandidates[0]));
    // The layer's coders leave libavcodec's state behind; it stays mapped.
    SetStayResident(true);
    // With 8-byte pointers the key is kKey + 1, with 4-byte pointers kKey itself. The size is
    // known at compile time, so a build always asks for the same key.
    return Load(kKey + (sizeof(void*) == 8 ? 1 : 0));
}

// Open does not make this call; setting up the layer is a separate step for the caller. Without
// the entry the answer is the layer's own code for not being initialized, so one check covers both
// cases.
int32_t DynlibQt::Initialize(uint32_t flags) {
    auto call = EntryAs<InitializeFn>(kInitialize);
    return call ? call(flags) : kQtNotInitialized;
}

// Does nothing when the entry is missing, and reports nothing either way.
void DynlibQt::Terminate() {
    if (auto call = EntryAs<TerminateFn>(kTerminate)) call();
}

// The two intptr_t arguments are wide enough for a number or a pointer; what they mean depends on
// the selector.
int32_t DynlibQt::Dispatch(uint32_t selector, intptr_t first, intptr_t second) {
    auto call = EntryAs<DispatchFn>(kDispatch);
    return call ? call(selector, first, second) : kQtNotInitialized;
}

// Null also stands for a missing entry, so a loop that feeds each result back as after simply
// ends.
QtComponent DynlibQt::FindNextComponent(QtComponent after, const QtComponentDescription* looking) {
    auto call = EntryAs<FindFn>(kFindNextComponent);
    return call ? call(after, looking) : nullptr;
}

// Without the entry out is left untouched, so the result must be checked before the description is
// read.
int32_t DynlibQt::GetComponentDescription(QtComponent component, QtComponentDescription* out) {
    auto call = EntryAs<DescribeFn>(kGetComponentDescription);
    return call ? call(component, out) : kQtNoComponent;
}

int32_t DynlibQt::OpenComponent(QtComponent component, QtInstance* out) {
    auto call = EntryAs<OpenFn>(kOpenComponent);
    // Cleared before the call, so the caller holds null rather than a stale value when the entry
    // is missing or the library fails without writing. A null out is passed on as it is.
    if (out) *out = nullptr;
    return call ? call(component, out) : kQtNoComponent;
}

// A missing entry answers kQtBadParam here, not the kQtNoComponent of the calls that take a
// component.
int32_t DynlibQt::CloseComponent(QtInstance instance) {
    auto call = EntryAs<CloseFn>(kCloseComponent);
    return call ? call(instance) : kQtBadParam;
}

int32_t DynlibQt::GetComponentResource(QtComponent component, uint32_t type, int16_t id, QtHandle* out) {
    auto call = EntryAs<ResourceFn>(kGetComponentResource);
    // As in OpenComponent, the handle is null unless the library writes one.
    if (out) *out = nullptr;
    return call ? call(component, type, id, out) : kQtNoComponent;
}

// info is not cleared beforehand; on an error its contents are whatever the caller put there or
// the library left.
int32_t DynlibQt::GetCodecInfo(QtCodecInfo* info, uint32_t codecType, QtComponent component) {
    auto call = EntryAs<CodecInfoFn>(kGetCodecInfo);
    return call ? call(info, codecType, component) : kQtNoComponent;
}

// The library's number becomes a bool, so any non-zero answer is yes. A missing entry counts as
// no.
bool DynlibQt::ComponentCanDo(QtInstance instance, int16_t request) {
    auto call = EntryAs<CanDoFn>(kComponentCanDo);
    return call && call(instance, request) != 0;
}

// Passes a request number with two untyped arguments to an open component. A missing entry is
// answered as a bad selector, so callers can handle it like a request that is not supported.
int32_t DynlibQt::CallComponent(QtInstance instance, int16_t request, intptr_t first, intptr_t second) {
    auto call = EntryAs<CallFn>(kCallComponent);
    return call ? call(instance, request, first, second) : kQtBadSelector;
}

int32_t DynlibQt::BeginCompression(QtSequence* out, QtPixMap source, const QtRect* bounds, int16_t depth,
                                   uint32_t codecType, QtComponent compressor, uint32_t spatialQuality,
                                   uint32_t temporalQuality, int32_t keyFrameRate, uint32_t flags,
                                   QtHandle description, QtHandle settings) {
    auto call = EntryAs<BeginCompressionFn>(kBeginCompression);
    // Null until the library writes a sequence, so the caller's clean-up can test the variable
    // whatever the result. The value written is the one CompressFrame and EndSequence take.
    if (out) *out = nullptr;
    return call ? call(out, source, bounds, depth, codecType, compressor, spatialQuality, temporalQuality,
                       keyFrameRate, flags, description, settings)
                : kQtNoComponent;
}

// size is not preset. When the entry is missing it keeps its old value, so a buffer may be sized
// from it only after the result has been checked.
int32_t DynlibQt::MaxCompressionSize(QtPixMap source, const QtRect* bounds, int16_t depth, uint32_t quality,
                                     uint32_t codecType, QtComponent compressor, int32_t* size) {
    auto call = EntryAs<MaxSizeFn>(kMaxCompressionSize);
    return call ? call(source, bounds, depth, quality, codecType, compressor, size) : kQtNoComponent;
}

// room goes in by value and the outcome comes back through size, which stays unwritten when the
// entry is missing.
int32_t DynlibQt::CompressFrame(QtSequence sequence, QtPixMap source, const QtRect* bounds, uint32_t flags,
                                void* data, int32_t room, int32_t* size) {
    auto call = EntryAs<CompressFn>(kCompressFrame);
    return call ? call(sequence, source, bounds, flags, data, room, size) : kQtBadParam;
}

int32_t DynlibQt::BeginDecompression(QtSequence* out, QtHandle description, const void* data, int32_t size,
                                     QtOffscreen destination, const QtRect* sourceBounds, uint32_t accuracy,
                                     QtComponent decompressor) {
    auto call = EntryAs<BeginDecompressionFn>(kBeginDecompression);
    // Same rule as in BeginCompression: out is null unless a sequence was written. The destination
    // is an offscreen itself here, whereas compression takes the QtPixMap of its source.
    if (out) *out = nullptr;
    return call ? call(out, description, data, size, destination, sourceBounds, accuracy, decompressor)
                : kQtNoComponent;
}

// No destination is passed, because the offscreen was given to BeginDecompression.
int32_t DynlibQt::DecompressFrame(QtSequence sequence, const void* data, int32_t size, uint32_t flags) {
    auto call = EntryAs<DecompressFn>(kDecompressFrame);
    return call ? call(sequence, data, size, flags) : kQtBadParam;
}

// Serves both kinds of sequence, as BeginCompression and BeginDecompression hand out the same
// type.
int32_t DynlibQt::EndSequence(QtSequence sequence) {
    auto call = EntryAs<EndFn>(kEndSequence);
    return call ? call(sequence) : kQtBadParam;
}

// The two handles have the same type, so the compiler cannot notice a swap: the description comes
// first, the extension second.
int32_t DynlibQt::AddDescriptionExtension(QtHandle description, QtHandle extension, uint32_t type) {
    auto call = EntryAs<ExtensionFn>(kAddDescriptionExtension);
    return call ? call(description, extension, type) : kQtBadParam;
}

int32_t DynlibQt::NewOffscreen(QtOffscreen* out, uint32_t pixelFormat, const QtRect* bounds, void* colorTable,
                               void* device, uint32_t flags, void* pixels, int32_t rowBytes) {
    auto call = EntryAs<NewOffscreenFn>(kNewOffscreen);
    // Cleared first, so that DisposeOffscreen can be called on the variable even after a failure;
    // it skips null.
    if (out) *out = nullptr;
    return call ? call(out, pixelFormat, bounds, colorTable, device, flags, pixels, rowBytes) : kQtBadParam;
}

void DynlibQt::DisposeOffscreen(QtOffscreen world) {
    auto call = EntryAs<DisposeOffscreenFn>(kDisposeOffscreen);
    // Null is filtered here and never reaches the library, so clean-up code need not test for it.
    if (call && world) call(world);
}

// Hands the library a new pixel address and row length for an existing offscreen. On an error the
// caller cannot assume that the change was made.
int32_t DynlibQt::SetOffscreenPixels(QtOffscreen world, void* pixels, int32_t rowBytes) {
    auto call = EntryAs<SetPixelsFn>(kSetOffscreenPixels);
    return call ? call(world, pixels, rowBytes) : kQtBadParam;
}

// Links the offscreens to compression: its result is the type that BeginCompression,
// MaxCompressionSize and CompressFrame take as their source.
QtPixMap DynlibQt::OffscreenPixMap(QtOffscreen world) {
    auto call = EntryAs<PixMapFn>(kOffscreenPixMap);
    return call ? call(world) : nullptr;
}

// Null can mean a missing entry or a library failure, so test it before passing the handle on.
QtHandle DynlibQt::NewHandle(int32_t size) {
    auto call = EntryAs<NewHandleFn>(kNewHandle);
    return call ? call(size) : nullptr;
}

// Like DisposeOffscreen, does nothing for null. The handle is passed by value, so the caller's
// variable keeps its old value afterwards.
void DynlibQt::DisposeHandle(QtHandle handle) {
    auto call = EntryAs<DisposeHandleFn>(kDisposeHandle);
    if (call && handle) call(handle);
}

// 0 is also the answer for a missing entry, so it does not prove that the handle is empty.
int32_t DynlibQt::GetHandleSize(QtHandle handle) {
    auto call = EntryAs<HandleSizeFn>(kGetHandleSize);
    return call ? call(handle) : 0;
}

// Unlike GetHandleSize, this reports a missing entry as an error, so a caller knows not to write
// up to the new size.
int32_t DynlibQt::SetHandleSize(QtHandle handle, int32_t size) {
    auto call = EntryAs<SetHandleSizeFn>(kSetHandleSize);
    return call ? call(handle, size) : kQtBadParam;
}

// Null without the entry. Pair it with GetHandleSize, which gives the number of bytes that may be
// used.
void* DynlibQt::HandleBytes(QtHandle handle) {
    auto call = EntryAs<HandleBytesFn>(kHandleBytes);
    return call ? call(handle) : nullptr;
}

// The bool crosses the C interface as 1 or 0 in an int32_t. A missing entry answers -1.
int32_t DynlibQt::TestAddComponent(uint32_t type, uint32_t subType, uint32_t manufacturer, const char* name,
                                   int16_t minimumWidth, int16_t minimumHeight, const uint32_t* formats,
                                   int32_t formatCount, bool settingsDialog) {
    auto call = EntryAs<AddComponentFn>(kTestAddComponent);
    return call ? call(type, subType, manufacturer, name, minimumWidth, minimumHeight, formats, formatCount,
                       settingsDialog ? 1 : 0)
                : -1;
}

void DynlibQt::TestNextDialog(int32_t result, const void* settings, int32_t size) {
    if (auto call = EntryAs<NextDialogFn>(kTestNextDialog)) call(result, settings, size);
}

// -1 keeps a library without this entry apart from a true count of 0.
int32_t DynlibQt::TestSequenceCount() {
    auto call = EntryAs<CountFn>(kTestSequenceCount);
    return call ? call() : -1;
}

int32_t DynlibQt::TestInitializeCount() {
    auto call = EntryAs<CountFn>(kTestInitializeCount);
    return call ? call() : -1;
}

// A missing entry answers kQtNotInitialized, as it does in the other movie calls that return a
// status. The movie is cleared first, so it is null unless the library writes one.
int32_t DynlibQt::OpenMovie(const char* path, QtMovie* out) {
    auto call = EntryAs<MovieFn>(kOpenMovie);
    if (out) *out = nullptr;
    return call ? call(path, out) : kQtNotInitialized;
}

// Shares OpenMovie's function type, so only the entry index separates opening from creating;
// mixing the two up would still compile.
int32_t DynlibQt::CreateMovie(const char* path, QtMovie* out) {
    auto call = EntryAs<MovieFn>(kCreateMovie);
    if (out) *out = nullptr;
    return call ? call(path, out) : kQtNotInitialized;
}

// The movie is passed on even when it is null, unlike in DisposeOffscreen and DisposeHandle.
void DynlibQt::DisposeMovie(QtMovie movie) {
    if (auto call = EntryAs<DisposeMovieFn>(kDisposeMovie)) call(movie);
}

// A missing entry looks like a movie without tracks, so a loop over the tracks does not run at
// all.
int32_t DynlibQt::CountTracks(QtMovie movie) {
    auto call = EntryAs<CountTracksFn>(kCountTracks);
    return call ? call(movie) : 0;
}

int32_t DynlibQt::GetTrackInfo(QtMovie movie, int32_t track, QtTrackInfo* out) {
    auto call = EntryAs<TrackInfoFn>(kGetTrackInfo);
    return call ? call(movie, track, out) : kQtNotInitialized;
}

// The description handle is passed by value, so the caller has to create it first, for instance
// with NewHandle, and still owns it afterwards.
int32_t DynlibQt::GetTrackDescription(QtMovie movie, int32_t track, QtHandle description) {
    auto call = EntryAs<TrackDescriptionFn>(kGetTrackDescription);
    return call ? call(movie, track, description) : kQtNotInitialized;
}

// buffer and room describe the caller's memory, while size and count are outputs. They are not
// preset, so after a missing entry they hold their old values.
int32_t DynlibQt::GetMediaSample(QtMovie movie, int32_t track, int64_t time, void* buffer, int64_t room,
                                 int64_t* size, int64_t* count) {
    auto call = EntryAs<MediaSampleFn>(kGetMediaSample);
    return call ? call(movie, track, time, buffer, room, size, count) : kQtNotInitialized;
}

// frame and dropFrame are written only by the library; read them only after a successful result.
int32_t DynlibQt::GetMovieTimecode(QtMovie movie, int64_t* frame, int32_t* dropFrame) {
    auto call = EntryAs<GetTimecodeFn>(kGetMovieTimecode);
    return call ? call(movie, frame, dropFrame) : kQtNotInitialized;
}

// The number written to track has the type AddMediaSample expects for its track. It is left alone
// when the entry is missing.
int32_t DynlibQt::AddVideoTrack(QtMovie movie, uint32_t codecType, int32_t width, int32_t height, int32_t timeScale,
                                int32_t frameDuration, int32_t* track) {
    auto call = EntryAs<AddVideoTrackFn>(kAddVideoTrack);
    return call ? call(movie, codecType, width, height, timeScale, frameDuration, track) : kQtNotInitialized;
}

int32_t DynlibQt::AddSoundTrack(QtMovie movie, const QtSoundDescription* description, int32_t* track) {
    auto call = EntryAs<AddSoundTrackFn>(kAddSoundTrack);
    return call ? call(movie, description, track) : kQtNotInitialized;
}

int32_t DynlibQt::SetMovieTimecode(QtMovie movie, int64_t frame, int32_t dropFrame) {
    auto call = EntryAs<SetTimecodeFn>(kSetMovieTimecode);
    return call ? call(movie, frame, dropFrame) : kQtNotInitialized;
}

// durationPerSample applies to one sample and sampleCount says how many data holds: 1024 samples
// of duration 1 cover 1024 time units in one call.
int32_t DynlibQt::AddMediaSample(QtMovie movie, int32_t track, const void* data, int64_t size,
                                 int64_t durationPerSample, int64_t sampleCount, uint32_t flags) {
    auto call = EntryAs<AddSampleFn>(kAddMediaSample);
    return call ? call(movie, track, data, size, durationPerSample, sampleCount, flags) : kQtNotInitialized;
}

// Its status should be checked like the others: a missing entry means that the movie was not
// finished.
int32_t DynlibQt::FinishMovie(QtMovie movie) {
    auto call = EntryAs<FinishMovieFn>(kFinishMovie);
    return call ? call(movie) : kQtNotInitialized;
}

// Tells whether the loaded library offers the whole movie group, so a caller can find out before
// it starts on a file. One missing entry is enough for false.
bool DynlibQt::HasMovieCalls() {
    // Relies on the movie entries being consecutive, with kOpenMovie first and kFinishMovie last.
    // In the table above that is positions 31 to 43, thirteen names; a movie call added after
    // kFinishMovie would not be tested.
    for (int32_t n = kOpenMovie; n <= kFinishMovie; ++n) {
        if (!GetEntry(n)) return false;
    }
    return true;
}
