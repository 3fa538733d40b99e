/*
 * Binds the ImageMagick 6 wand and core libraries at run time and forwards calls to them by entry
 * index. Open hands the name and candidate tables to the base class, loads the library of the
 * given key and, for a wand key, joins the process-wide set-up. Unload leaves that set-up before
 * the base class lets the library go. The wrappers share one pattern: look up the entry as a typed
 * function pointer, give a neutral answer when it is null, otherwise pass the arguments on.
 */
#include "streams/dynlib/dynlibmagick.h"

namespace {

// A name's position is its EntryIndex, so both lists must change together: "MagickReadImage"
// stands fifth and is fetched with kMagickReadImage, which is 4.
const StreamsDynlibEntry kEntries[] = {
    {"MagickWandGenesis"},     {"MagickWandTerminus"},    {"NewMagickWand"},
    {"DestroyMagickWand"},     {"MagickReadImage"},       {"MagickGetImageWidth"},
    {"MagickGetImageHeight"},  {"MagickGetImagePixels"},  {"GetMagickInfo"},
    {"MagickCoreGenesis"},     {"MagickCoreTerminus"},    {"AcquireExceptionInfo"},
    {"DestroyExceptionInfo"},  {"GetMagickInfoList"},     {"MagickConstituteImage"},
    {"MagickWriteImage"},      {"MagickGetImageOrientation"}, {"MagickAutoOrientImage"},
    {"MagickSetFirstIterator"},
};
// Catches a name added or dropped on one side only. Two swapped names still compile and would be
// called through the wrong function type.
static_assert(sizeof kEntries / sizeof kEntries[0] == DynlibMagick::kEntryCount, "one name per entry index");

constexpr StreamsDynlibCandidate::Place kSoname = StreamsDynlibCandidate::kSoname;

const StreamsDynlibCandidate kCandidates[] = {
    {0, "libMagickWand-6.Q16.so.6", kSoname},
    {1, "libMagickWand-6.Q16.so.6", kSoname},
    {2, "libMagickCore-6.Q16.so.6", kSoname},
    {3, "libMagickCore-6.Q16.so.6", kSoname},
};

// ImageMagick's MagickBooleanType.
using MagickBoolean = int32_t;
// Results are compared with this value rather than with kMagickTrue, so any non-zero answer counts
// as success.
constexpr MagickBoolean kMagickFalse = 0;
constexpr MagickBoolean kMagickTrue = 1;

using VoidFn = void (*)();
using NewWandFn = DynlibMagick::Wand* (*)();
using DestroyWandFn = DynlibMagick::Wand* (*)(DynlibMagick::Wand*);
using ReadImageFn = MagickBoolean (*)(DynlibMagick::Wand*, const char*);
using GetSizeFn = size_t (*)(DynlibMagick::Wand*);
using GetPixelsFn = MagickBoolean (*)(DynlibMagick::Wand*, ssize_t, ssize_t, size_t, size_t, const char*,
                                      int32_t, void*);
using GetInfoFn = const DynlibMagick::MagickInfo* (*)(const char*, DynlibMagick::ExceptionInfo*);
using CoreGenesisFn = void (*)(const char*, MagickBoolean);
using AcquireExceptionFn = DynlibMagick::ExceptionInfo* (*)();
using DestroyExceptionFn = DynlibMagick::ExceptionInfo* (*)(DynlibMagick::ExceptionInfo*);
using GetInfoListFn = const DynlibMagick::MagickInfo** (*)(const char*, size_t*, DynlibMagick::ExceptionInfo*);
using ConstituteFn = MagickBoolean (*)(DynlibMagick::Wand*, size_t, size_t, const char*, int32_t, const void*);
using WriteImageFn = MagickBoolean (*)(DynlibMagick::Wand*, const char*);
using OrientationFn = int32_t (*)(DynlibMagick::Wand*);
using WandBooleanFn = MagickBoolean (*)(DynlibMagick::Wand*);
using WandVoidFn = void (*)(DynlibMagick::Wand*);

// Tells the keys that need MagickWandGenesis and MagickWandTerminus from the core keys 2 and 3,
// which are loaded without either.
bool IsWandKey(int32_t key) { return key == 0 || key == 1; }

}  // namespace

// Unmapping ImageMagick after its tear-down strands the state of its coder
// module loader, a leak on every load and unload: once loaded it stays.
DynlibMagick::DynlibMagick() { SetStayResident(true); }

// The qualified name fixes which Unload runs, since a destructor does not dispatch to a derived
// class. It must run here: once the base destructor starts, this override is out of reach and the
// share of the set-up would never be given back.
DynlibMagick::~DynlibMagick() { DynlibMagick::Unload(); }

// Only a wand key sets m_open. Opening a core key answers true and returns before that line, so
// IsOpen does not tell whether a core library is loaded.
bool DynlibMagick::Open(int32_t key) {
    SetTables(kEntries, kEntryCount, kCandidates, int32_t(sizeof kCandidates / sizeof kCandidates[0]));
    if (!Load(key)) return false;
    if (!IsWandKey(key)) return true;
    // The lambda's result reports whether the genesis entry was found. On false the library stays
    // loaded but m_open is false, so a later Unload skips the tear-down and only frees it.
    m_open = JoinSharedSetUp([this] { return MagickWandGenesis(); });
    return m_open;
}

void DynlibMagick::Unload() {
    // The tear-down calls into the library and the test needs the loaded key, so both come before
    // the base class's Unload. Clearing m_open afterwards keeps a second Unload, such as the
    // destructor's after an explicit one, from giving up a share twice.
    if (m_open && IsWandKey(GetLoadedKey())) {
        LeaveSharedSetUp([this] { MagickWandTerminus(); });
    }
    m_open = false;
    StreamsDynlib::Unload();
}

// The library's function returns nothing, so true means only that it was found and called.
bool DynlibMagick::MagickWandGenesis() {
    auto call = EntryAs<VoidFn>(kMagickWandGenesis);
    if (!call) return false;
    call();
    return true;
}

bool DynlibMagick::MagickWandTerminus() {
    auto call = EntryAs<VoidFn>(kMagickWandTerminus);
    if (!call) return false;
    call();
    return true;
}

DynlibMagick::Wand* DynlibMagick::NewMagickWand() {
    auto call = EntryAs<NewWandFn>(kNewMagickWand);
    return call ? call() : nullptr;
}

// The library's call returns a wand pointer, which is dropped here; the caller's own pointer still
// holds the old address and must not be used again.
void DynlibMagick::DestroyMagickWand(Wand* wand) {
    if (!wand) return;
    if (auto call = EntryAs<DestroyWandFn>(kDestroyMagickWand)) call(wand);
}

bool DynlibMagick::MagickReadImage(Wand* wand, const char* fileName) {
    auto call = EntryAs<ReadImageFn>(kMagickReadImage);
    return call && call(wand, fileName) != kMagickFalse;
}

// A missing entry and a width of 0 reported by the library look the same to the caller.
size_t DynlibMagick::MagickGetImageWidth(Wand* wand) {
    auto call = EntryAs<GetSizeFn>(kMagickGetImageWidth);
    return call ? call(wand) : 0;
}

size_t DynlibMagick::MagickGetImageHeight(Wand* wand) {
    auto call = EntryAs<GetSizeFn>(kMagickGetImageHeight);
    return call ? call(wand) : 0;
}

// The caller provides the room: columns times rows times the letters in map, each of the storage
// type's size. A 4 by 2 block as "RGB" with kCharPixel takes 4 * 2 * 3 = 24 bytes.
bool DynlibMagick::MagickGetImagePixels(Wand* wand, ssize_t x, ssize_t y, size_t columns, size_t rows,
                                        const char* map, StorageType storage, void* pixels) {
    auto call = EntryAs<GetPixelsFn>(kMagickGetImagePixels);
    return call && call(wand, x, y, columns, rows, map, storage, pixels) != kMagickFalse;
}

const DynlibMagick::MagickInfo* DynlibMagick::GetMagickInfo(const char* name, ExceptionInfo* exception) {
    auto call = EntryAs<GetInfoFn>(kGetMagickInfo);
    return call ? call(name, exception) : nullptr;
}

// The bool is turned into ImageMagick's 32-bit boolean explicitly, to match the C signature.
bool DynlibMagick::MagickCoreGenesis(const char* path, bool establishSignalHandlers) {
    auto call = EntryAs<CoreGenesisFn>(kMagickCoreGenesis);
    if (!call) return false;
    call(path, establishSignalHandlers ? kMagickTrue : kMagickFalse);
    return true;
}

bool DynlibMagick::MagickCoreTerminus() {
    auto call = EntryAs<VoidFn>(kMagickCoreTerminus);
    if (!call) return false;
    call();
    return true;
}

DynlibMagick::ExceptionInfo* DynlibMagick::AcquireExceptionInfo() {
    auto call = EntryAs<AcquireExceptionFn>(kAcquireExceptionInfo);
    return call ? call() : nullptr;
}

// Null comes back with or without the entry, so a caller can assign the result to its own pointer,
// but cannot learn from it whether anything was freed.
DynlibMagick::ExceptionInfo* DynlibMagick::DestroyExceptionInfo(ExceptionInfo* exception) {
    auto call = EntryAs<DestroyExceptionFn>(kDestroyExceptionInfo);
    return call ? call(exception) : nullptr;
}

// Zeroing the count before the lookup lets a caller loop over it even when the entry is missing
// and the list is null. A null count skips the zeroing and is passed on as it is.
const DynlibMagick::MagickInfo** DynlibMagick::GetMagickInfoList(const char* pattern, size_t* count,
                                                                 ExceptionInfo* exception) {
    if (count) *count = 0;
    auto call = EntryAs<GetInfoListFn>(kGetMagickInfoList);
    return call ? call(pattern, count, exception) : nullptr;
}

// The reverse of MagickGetImagePixels: map and storage describe the caller's buffer in the same
// way, but here it is read.
bool DynlibMagick::MagickConstituteImage(Wand* wand, size_t columns, size_t rows, const char* map,
                                         StorageType storage, const void* pixels) {
    auto call = EntryAs<ConstituteFn>(kMagickConstituteImage);
    return call && call(wand, columns, rows, map, storage, pixels) != kMagickFalse;
}

bool DynlibMagick::MagickWriteImage(Wand* wand, const char* fileName) {
    auto call = EntryAs<WriteImageFn>(kMagickWriteImage);
    return call && call(wand, fileName) != kMagickFalse;
}

int32_t DynlibMagick::MagickGetImageOrientation(Wand* wand) {
    auto call = EntryAs<OrientationFn>(kMagickGetImageOrientation);
    return call ? call(wand) : 0;
}

bool DynlibMagick::MagickAutoOrientImage(Wand* wand) {
    auto call = EntryAs<WandBooleanFn>(kMagickAutoOrientImage);
    return call && call(wand) != kMagickFalse;
}

void DynlibMagick::MagickSetFirstIterator(Wand* wand) {
    if (auto call = EntryAs<WandVoidFn>(kMagickSetFirstIterator)) call(wand);
}
