// The conversion table of the table-driven converter and the search that
// picks a converter for a pair of formats.
#pragma once

#include "convert/imageconvrows.h"
#include "streams/values/fourcc.h"

struct ImageConverter {
    enum Kind { kNone = 0, kRows = 1, kSwizzle = 2 };
    Kind kind = kNone;
    ImageRowConverter rows = nullptr;    // kRows
    SwizzleKind swizzle = kSwizzle4To4;  // kSwizzle
    int map[4] = {0, 1, 2, 3};           // kSwizzle: ChannelMap

    explicit operator bool() const { return kind != kNone; }
    // Runs it (a swizzle fills with 255); nothing for kNone.
    void Run(DynlibIpp* ipp, uint8_t* target, int64_t targetRowBytes, const uint8_t* source, int64_t sourceRowBytes,
             int width, int height) const;
};

// Equal base formats copy; otherwise the source's list of the table is
// searched for the target's base format; otherwise two 8-bit RGB layouts
// swizzle; otherwise there is none.
ImageConverter FindImageConverter(const StreamsFourcc& source, const StreamsFourcc& target);

// One row of the conversion table.
struct convEntry {
    uint32_t target;
    ImageRowConverter converter;
};
// The list of a source base format (null and 0 when it has none).
const convEntry* ImageConvList(uint32_t sourceBase, int* count);
