// Loader of ImageMagick 6: the wand library (keys 0/1,
// "libMagickWand-6.Q16.so.6") or the core library (keys 2/3,
// "libMagickCore-6.Q16.so.6"), both found by the system loader under
// Debian's sonames; both builds use the same names.
//
// The calls follow ImageMagick 6's published interface. The wand library
// reaches the core's calls too (it depends on it), so one wand object
// serves every wrapper.
//
// The wand library's set-up (MagickWandGenesis) is process-wide and its
// tear-down (MagickWandTerminus) destroys every wand and image of the
// process; so the set-up is counted: the first wand object to open runs it,
// the last one to unload runs the tear-down, and a reader closing its file
// never pulls the library from under another reader.
#pragma once

#include "streams/dynlib/dynlib.h"

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

class DynlibMagick : public StreamsDynlib {
public:
    // Base keys; add 1 in a 64-bit build.
    static constexpr int32_t kKeyWand = 0;
    static constexpr int32_t kKeyCore = 2;

    // The library's own objects, reached only through pointers.
    struct Wand;
    struct ExceptionInfo;
    struct MagickInfo;

    // ImageMagick's StorageType: how MagickGetImagePixels and
    // MagickConstituteImage lay out each component.
    enum StorageType : int32_t {
        kUndefinedPixel = 0,
        kCharPixel = 1,
        kDoublePixel = 2,
        kFloatPixel = 3,
        kIntegerPixel = 4,
        kLongPixel = 5,
        kQuantumPixel = 6,
        kShortPixel = 7,
    };

    enum EntryIndex : int32_t {
        kMagickWandGenesis = 0,
        kMagickWandTerminus,
        kNewMagickWand,
        kDestroyMagickWand,
        kMagickReadImage,
        kMagickGetImageWidth,
        kMagickGetImageHeight,
        kMagickGetImagePixels,
        kGetMagickInfo,
        kMagickCoreGenesis,
        kMagickCoreTerminus,
        kAcquireExceptionInfo,
        kDestroyExceptionInfo,
        kGetMagickInfoList,
        kMagickConstituteImage,
        kMagickWriteImage,
        kMagickGetImageOrientation,
        kMagickAutoOrientImage,
        kMagickSetFirstIterator,
        kEntryCount
    };

    DynlibMagick();
    ~DynlibMagick() override;

    // Loads the library of that key. A wand library (key 0 or 1) is then set
    // up (MagickWandGenesis, unless another open wand object already did);
    // false when that entry point is missing. A core library is only loaded.
    virtual bool Open(int32_t key);
    // An open wand object gives up its share of the set-up (the last share
    // runs MagickWandTerminus); then the library is freed.
    void Unload() override;

    // One wrapper per entry point, arguments passed unchanged. When the entry
    // point is missing: the Genesis and Terminus calls answer false (true
    // after the call otherwise), DestroyMagickWand does nothing (also for a
    // null wand), every other call answers 0, false or null.
    virtual bool MagickWandGenesis();
    virtual bool MagickWandTerminus();
    virtual Wand* NewMagickWand();
    virtual void DestroyMagickWand(Wand* wand);
    virtual bool MagickReadImage(Wand* wand, const char* fileName);
    virtual size_t MagickGetImageWidth(Wand* wand);
    virtual size_t MagickGetImageHeight(Wand* wand);
    // map names the components in order ("RGB", "BGRA", ...).
    virtual bool MagickGetImagePixels(Wand* wand, ssize_t x, ssize_t y, size_t columns, size_t rows,
                                      const char* map, StorageType storage, void* pixels);
    virtual const MagickInfo* GetMagickInfo(const char* name, ExceptionInfo* exception);
    virtual bool MagickCoreGenesis(const char* path, bool establishSignalHandlers);
    virtual bool MagickCoreTerminus();
    virtual ExceptionInfo* AcquireExceptionInfo();
    // Answers null, as the library does.
    virtual ExceptionInfo* DestroyExceptionInfo(ExceptionInfo* exception);
    // Sets *count to 0 before anything else. The list is the library's; free
    // it with the library's own calls.
    virtual const MagickInfo** GetMagickInfoList(const char* pattern, size_t* count, ExceptionInfo* exception);
    virtual bool MagickConstituteImage(Wand* wand, size_t columns, size_t rows, const char* map,
                                       StorageType storage, const void* pixels);
    virtual bool MagickWriteImage(Wand* wand, const char* fileName);
    // ImageMagick's OrientationType (1 top-left ... 8 left-bottom, 0 unknown).
    virtual int32_t MagickGetImageOrientation(Wand* wand);
    // Turns the current image upright as its orientation says and sets the
    // orientation to top-left.
    virtual bool MagickAutoOrientImage(Wand* wand);
    // Makes the first image of a sequence the current one (reading leaves
    // the last one current).
    virtual void MagickSetFirstIterator(Wand* wand);

    bool IsOpen() const { return m_open; }

private:
    bool m_open = false;
};
