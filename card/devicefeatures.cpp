/*
 * Answers what a card model offers from one constant table: its name, groups, formats, default
 * audio channels, memory units, preserved registers, and how many frames its memory holds. Queries
 * take a device ID and find the row by binary search in FindModel; an ID without a row gets false,
 * 0 or a fallback name. Supported formats are bit sets built by the compiler from spans, so a
 * format query is a single bit test. Nothing here changes at run time, so the queries depend on no
 * earlier call.
 */
#include "card/devicefeatures.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>

namespace {

// A set of small format numbers (video formats go up to 115, frame-buffer
// formats up to 22), written as inclusive spans so each row reads like the
// model's data sheet.
struct FormatSet {
    // Format n is bit n % 64 of word n / 64: format 22 is bit 22 of the first word, format 96 is
    // bit 32 of the second.
    uint64_t bits[2];

    constexpr bool Has(int n) const {
        // The range test must come first: a negative number or one from 128 up would index or
        // shift outside the two words. Such numbers simply count as not supported.
        return n >= 0 && n < 128 && ((bits[n / 64] >> (n % 64)) & 1u) != 0;
    }
};

// Both ends belong to the span, so a single format is written with the same number twice, as in
// {17, 17}.
struct Span {
    int first;
    int last;
};

// Builds a set from its spans; overlapping spans do no harm because bits are only ORed in. Numbers
// must stay within 0 to 127. The sets below are constexpr, so a span beyond that fails to compile
// instead of writing past the array.
constexpr FormatSet Formats(std::initializer_list<Span> spans) {
    FormatSet set{{0, 0}};
    for (const Span& span : spans) {
        for (int n = span.first; n <= span.last; ++n) set.bits[n / 64] |= uint64_t(1) << (n % 64);
    }
    return set;
}

// For rows without format data: every format query on such a model answers false, although the
// model itself is known and has a name.
constexpr FormatSet kNone = Formats({});

// Video formats, one set per model family.
constexpr FormatSet kVideoFulmar = Formats({{1, 17}, {21, 22}, {26, 30}, {32, 35}});
// Some sets serve more than one model; this one is also used by VESK Tarn Swift. Changing a set
// changes every row that names it, so a difference in one model needs a set of its own.
constexpr FormatSet kVideoAsh = Formats({{1, 12}, {17, 17}, {28, 30}, {32, 33}});
constexpr FormatSet kVideoHeron = Formats({{1, 30}, {32, 35}});
constexpr FormatSet kVideoIbis = Formats({{1, 30}, {32, 35}, {64, 68}, {112, 113}});
constexpr FormatSet kVideoQuad = Formats({{1, 30}, {32, 33}, {80, 93}, {96, 97}, {112, 113}});
constexpr FormatSet kVideoJacana = Formats({{1, 17}, {26, 30}, {32, 33}});
constexpr FormatSet kVideoCrest =
    Formats({{1, 30}, {32, 33}, {80, 93}, {96, 97}, {100, 105}, {110, 114}});
constexpr FormatSet kVideoMorph = Formats({{1, 30}, {32, 35}, {110, 114}});

// Frame-buffer formats.
constexpr FormatSet kBufferFull = Formats({{0, 7}, {9, 9}, {11, 13}, {15, 16}});
constexpr FormatSet kBufferAsh = Formats({{0, 1}, {5, 5}});
constexpr FormatSet kBufferSwift = Formats({{0, 1}, {5, 5}, {9, 9}, {11, 11}});
constexpr FormatSet kBufferBirch = Formats({{0, 7}, {12, 13}, {15, 15}});
// Differs from the Birch set only in format 16, the one CJUX2GetFrameCount treats as deep pixels.
constexpr FormatSet kBufferDogwood = Formats({{0, 7}, {12, 13}, {15, 16}});

// How the frame count divides the frame-buffer memory (CJUX2GetFrameCount).
enum CountRule {
    // Every row with this rule has 0 memory units at present, so its frame count comes out as 0
    // whatever the format.
    Plain,  // 1, or 2 for frame-buffer format 16
    Vanc,   // halved for the VANC and 2K geometries
    Large,  // the models that also hold 4K and 2K frames
};

constexpr uint32_t Timing = kJUX2GroupTiming;
constexpr uint32_t DualIn = kJUX2GroupDualInput;
constexpr uint32_t Quad = kJUX2GroupQuad;
constexpr uint32_t VarSize = kJUX2GroupVariableFrameSize;
constexpr uint32_t Flash = kJUX2GroupFlashBitfile;

// Rows are filled by position, so the field order must match the columns of the table. The three
// counts in the middle are all int, and swapping two of them would still compile.
struct ModelRow {
    uint32_t id;
    const char* name;
    uint32_t groups;
    int audioChannels;
    int memoryUnits;
    int preservedRegisters;
    FormatSet videoFormats;
    FormatSet bufferFormats;
    CountRule countRule;
};

namespace id = CJUX2DeviceID;

// Every model, sorted by device ID. Columns: groups, default audio channels,
// frame-buffer memory units, preserved registers, video formats,
// frame-buffer formats, frame-count rule.
constexpr ModelRow kModels[] = {
    {id::OemMarl, "OEM MARL ", 0, 0, 0, 0, kNone, kNone, Plain},
    {id::VeskLark, "VeskLark ", 0, 0, 0, 0, kNone, kNone, Plain},
    {id::OemPellA, "OEM Pell A ", 0, 0, 0, 0, kNone, kNone, Plain},
    {id::OemPellAX, "OEM Pell A-X ", 0, 0, 0, 0, kNone, kNone, Plain},
    {id::OemPellB, "OEM Pell B ", 0, 0, 0, 0, kNone, kNone, Plain},
    {id::VeskWren, "VeskWren ", 0, 0, 0, 0, kNone, kNone, Plain},
    {id::VeskWrenDuo, "VeskWren Duo ", 0, 0, 0, 0, kNone, kNone, Plain},
    {id::OemPellC, "OEM Pell C ", 0, 0, 0, 0, kNone, kNone, Plain},
    {id::OemRookB, "OEM Rook B ", 0, 0, 0, 0, kNone, kNone, Plain},
    {id::OemRookA, "OEM Rook A ", 0, 0, 0, 0, kNone, kNone, Plain},
    {id::OemRookAX, "OEM Rook A-X ", 0, 0, 0, 0, kNone, kNone, Plain},
    {id::OemRookD, "OEM Rook D ", 0, 0, 0, 0, kNone, kNone, Plain},
    {id::OemRookC, "OEM Rook C ", 0, 0, 0, 0, kNone, kNone, Plain},
    {id::OemMarlDuo, "OEM MARL Duo ", 0, 0, 0, 0, kNone, kNone, Plain},
    {id::OemPellD, "OEM Pell D ", 0, 0, 0, 0, kNone, kNone, Plain},
    {id::OemMarlDuoP, "OEM MARL Duo P ", 0, 0, 0, 0, kNone, kNone, Plain},
    {id::VeskBrio, "VESK Brio ", Timing, 0, 0, 0, kNone, kNone, Plain},
    {id::VeskCalder, "VESK Calder ", 0, 0, 0, 0, kNone, kNone, Plain},
    {id::VeskCalderDuo, "VESK Calder Duo ", 0, 0, 0, 0, kNone, kNone, Plain},
    {id::VeskDunlin, "VESK Dunlin ", 0, 0, 0, 0, kNone, kNone, Plain},
    {id::VeskEgret, "VESK Egret ", 0, 0, 0, 0, kNone, kNone, Plain},
    {id::VeskFulmar, "VESK Fulmar ", Timing, 16, 32, 237, kVideoFulmar, kBufferFull, Vanc},
    {id::VeskGannetAlt, "VESK Gannet ", 0, 0, 0, 0, kNone, kNone, Plain},
    {id::QuillonA, "Quillon A ", 0, 0, 0, 0, kNone, kNone, Plain},
    {id::VeskGannet, "VESK Gannet ", Timing, 0, 0, 0, kNone, kNone, Plain},
    {id::VeskGannetDuo, "VESK Gannet Duo ", Timing, 0, 0, 0, kNone, kNone, Plain},
    {id::TarnAlba, "Tarn Alba ", 0, 0, 0, 2624, kNone, kNone, Plain},
    {id::Dunmore, "Dunmore ", 0, 0, 0, 0, kNone, kNone, Plain},
    {id::SalixAsh, "Salix Ash ", Timing | Flash, 16, 32, 151, kVideoAsh, kBufferAsh, Vanc},
    {id::VeskHeron, "VESK Heron ", Timing | DualIn | Flash, 8, 32, 235, kVideoHeron, kBufferFull, Vanc},
    {id::VeskHeronPlus, "VESK Heron Plus ", Timing | DualIn | Flash, 8, 32, 235, kVideoHeron, kBufferFull,
     Vanc},
    {id::VeskHeronDesk, "VESK Heron Desk ", Timing | DualIn | Flash, 8, 32, 235, kVideoHeron, kBufferFull,
     Vanc},
    {id::VeskTarnSwift, "VESK Tarn Swift ", Timing | Flash, 8, 16, 235, kVideoAsh, kBufferSwift, Vanc},
    {id::SalixBirch, "Salix Birch ", Timing | DualIn | Flash, 16, 64, 255, kVideoHeron, kBufferBirch, Vanc},
    {id::VeskIbis, "VESK Ibis ", Timing | DualIn | VarSize | Flash, 16, 56, 255, kVideoIbis, kBufferFull,
     Large},
    {id::SalixCedar, "Salix Cedar ", Timing | DualIn | Flash, 16, 32, 251, kVideoHeron, kBufferBirch, Vanc},
    {id::QuillonB, "Quillon B ", 0, 0, 0, 0, kNone, kNone, Plain},
    {id::VeskIbisArray, "VESK Ibis Array ", Timing | DualIn | Quad | Flash, 16, 64, 309, kVideoQuad,
     kBufferFull, Large},
    {id::DunmorePocket, "Dunmore Pocket ", 0, 0, 0, 0, kNone, kNone, Plain},
    {id::VeskJacana, "VESK Jacana ", Timing | Flash, 8, 16, 239, kVideoJacana, kBufferFull, Vanc},
    {id::DunmoreShelf, "Dunmore Shelf ", 0, 0, 0, 0, kNone, kNone, Plain},
    {id::TarnBolt, "Tarn Bolt ", Timing | DualIn | VarSize | Flash, 16, 24, 255, kVideoHeron, kBufferFull,
     Vanc},
    {id::SalixDogwood, "Salix Dogwood ", Timing | DualIn | Quad | VarSize | Flash, 16, 64, 313, kVideoQuad,
     kBufferDogwood, Large},
    {id::Wicket, "Wicket ", Timing | Flash, 8, 16, 235, kVideoJacana, kBufferSwift, Vanc},
    {id::TarnCrest, "Tarn Crest ", Timing | DualIn | Quad | VarSize | Flash, 16, 111, 375, kVideoCrest,
     kBufferFull, Large},
    {id::TarnCrestMorph, "Tarn Crest Morph ", Timing | DualIn | VarSize | Flash, 16, 111, 375, kVideoMorph,
     kBufferFull, Large},
    {id::VeskKestrel, "VESK Kestrel ", Timing | DualIn | Quad | VarSize | Flash, 16, 111, 358, kVideoCrest,
     kBufferFull, Large},
    {id::VeskKestrelMorph, "VESK Kestrel Morph ", Timing | DualIn | VarSize | Flash, 16, 111, 358,
     kVideoMorph, kBufferFull, Large},
};

constexpr bool SortedAndUnique() {
    for (size_t i = 1; i < std::size(kModels); ++i) {
        // Using >= rejects equal IDs as well as descending ones; with a duplicate, the search
        // would only ever reach the first of the two rows.
        if (kModels[i - 1].id >= kModels[i].id) return false;
    }
    return true;
}
// A new row put in the wrong place stops the build here, where otherwise the binary search could
// miss models that are in the table.
static_assert(SortedAndUnique(), "the model table is searched by device ID");

const ModelRow* FindModel(uint32_t deviceId) {
    const ModelRow* end = std::end(kModels);
    // Gives the first row whose ID is not below the key. That may be the next higher model, or the
    // end when the key is above every ID, so the return tests for the end before it reads the row
    // and then compares the ID.
    const ModelRow* row = std::lower_bound(std::begin(kModels), end, deviceId,
                                           [](const ModelRow& r, uint32_t key) { return r.id < key; });
    return row != end && row->id == deviceId ? row : nullptr;
}

bool IsAnyOf(int value, std::initializer_list<int> values) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

}  // namespace

// Table names and both fallbacks end in a space, which anyone comparing or joining them has to
// allow for. The pointer is to constant text and is never null.
const char* CJUX2GetModelName(uint32_t deviceId) {
    if (const ModelRow* row = FindModel(deviceId)) return row->name;
    return deviceId == CJUX2DeviceID::NotFound ? "BOARD NOT FOUND " : "Unknown ";
}

bool CJUX2IsModelInGroup(uint32_t deviceId, CJUX2ModelGroup group) {
    const ModelRow* row = FindModel(deviceId);
    // One shared bit is enough, so a value combining several groups would ask for membership in at
    // least one of them, not in all.
    return row != nullptr && (row->groups & group) != 0;
}

bool CJUX2CanDoVideoFormat(uint32_t deviceId, int videoFormat) {
    const ModelRow* row = FindModel(deviceId);
    return row != nullptr && row->videoFormats.Has(videoFormat);
}

bool CJUX2CanDoFrameBufferFormat(uint32_t deviceId, int frameBufferFormat) {
    const ModelRow* row = FindModel(deviceId);
    return row != nullptr && row->bufferFormats.Has(frameBufferFormat);
}

int CJUX2GetDefaultAudioChannels(uint32_t deviceId) {
    const ModelRow* row = FindModel(deviceId);
    // 0 stands both for an unknown ID and for a known model whose row holds 0; the same is true of
    // the memory units and preserved registers below.
    return row != nullptr ? row->audioChannels : 0;
}

int CJUX2GetFrameBufferMemoryUnits(uint32_t deviceId) {
    const ModelRow* row = FindModel(deviceId);
    return row != nullptr ? row->memoryUnits : 0;
}

int CJUX2GetPreservedRegisterCount(uint32_t deviceId) {
    const ModelRow* row = FindModel(deviceId);
    return row != nullptr ? row->preservedRegisters : 0;
}

// Divides the model's memory units by how much larger the frame is than a plain one. It does not
// check that the model supports the format, so callers ask CJUX2CanDoFrameBufferFormat for that.
// The result is 0 for an unknown model or one without memory units, which a caller must expect
// before using it as a ring size or divisor.
int CJUX2GetFrameCount(uint32_t deviceId, int geometry, int frameBufferFormat) {
    const ModelRow* row = FindModel(deviceId);
    if (row == nullptr) return 0;
    const int units = row->memoryUnits;
    const bool deepPixels = frameBufferFormat == 16;

    // Each thing that makes a frame larger halves the count: the taller VANC
    // and 2K geometries, and frame-buffer format 16 (six bytes a pixel). A
    // few combinations on the large-memory models have a fixed divisor of
    // their own, which format 16 does not double again.
    int divisor = 1;
    switch (row->countRule) {
    case CountRule::Plain:
        break;
    case CountRule::Vanc:
        // Geometry 4 and 5 are not halved under this rule, unlike under Large: with 32 units,
        // geometry 4 keeps 32 frames and geometry 8 gets 16.
        if (IsAnyOf(geometry, {8, 10, 11, 12, 13})) divisor = 2;
        break;
    case CountRule::Large:
        // Returns at once so that format 16 is not halved again below: 111 units give 55 frames
        // for formats 16, 21 and 22, and 111 for the others.
        if (geometry == 0) return units / (IsAnyOf(frameBufferFormat, {16, 21, 22}) ? 2 : 1);
        if (IsAnyOf(geometry, {4, 5, 8, 10, 11, 12, 13})) {
            // Format 22 takes a quarter here, 111 units giving 27. Format 21 has no case of its
            // own in these geometries and gets the plain half, 55.
            if (frameBufferFormat == 22) return units / 4;
            divisor = 2;
        }
        break;
    }
    // Doubles whatever the geometry chose: 32 units with geometry 8 and format 16 go from a
    // divisor of 2 to 4, leaving 8 frames.
    if (deepPixels) divisor *= 2;
    // Integer division rounds down, so a frame that would only partly fit is not counted.
    return units / divisor;
}
