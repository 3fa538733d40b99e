// The exported converter library as other modules see it: every name
// found at run time, nothing else exported under the library's prefix, the
// conversions that are one byte movement under one address, and the
// dispatch table naming the right converter in each row.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "convert/sse/sseconv.h"

namespace {

// Checks the converters' names against the running program by two routes. Find asks the dynamic
// loader for one name, which shows that a lookup succeeds and which address it gives;
// DynamicSymbols parses the executable's own ELF file, which can also reveal names nobody listed.
// The list below feeds both: each entry has to resolve, and the set of prefixed names in the
// symbol table has to equal it, so adding or removing an export means editing it. The second list
// is matched to the dispatch table by position, so its order has to follow that table's rows.
const char* const kExports[] = {
    "SSE_Initialize",
    "SSE_Initialize_WithMaxcores",
    "SSE_QueryCoreCount",
    "SSE_Memcpy",
    "SSE_Frame",
    "SSE_Frame_HalfRes",
    "SSE_Frame_Scale",
    "SSE_BGRA8_To_ARGB8",
    "SSE_ARGB8_To_BGRA8",
    "SSE_BGRA8_To_RGBA8",
    "SSE_RGBA8_To_BGRA8",
    "SSE_ARGB8_To_RGBA8",
    "SSE_RGBA8_To_ARGB8",
    "SSE_BGRA8_To_DPX_LE",
    "SSE_BGRA8_To_DPX_BE",
    "SSE_ARGB8_To_DPX_LE",
    "SSE_ARGB8_To_DPX_BE",
    "SSE_RGBA8_To_DPX_LE",
    "SSE_RGBA8_To_DPX_BE",
    "SSE_B64A_To_DPX_LE",
    "SSE_B64A_To_DPX_BE",
    "SSE_A64B_To_DPX_LE",
    "SSE_A64B_To_DPX_BE",
    "SSE_B64A_To_ARGB8",
    "SSE_B64A_To_BGRA8",
    "SSE_B64A_To_RGBA8",
    "SSE_A64B_To_ARGB8",
    "SSE_A64B_To_BGRA8",
    "SSE_A64B_To_RGBA8",
    "SSE_BGRF_To_DPX_LE",
    "SSE_BGRF_To_DPX_BE",
    "SSE_FRGB_To_DPX_LE",
    "SSE_FRGB_To_DPX_BE",
    "SSE_BGRF_To_ARGB8",
    "SSE_FRGB_To_BGRA8",
    "SSE_BGRF_To_BGRA8",
    "SSE_FRGB_To_ARGB8",
    "SSE_BGRF_To_RGBA8",
    "SSE_FRGB_To_RGBA8",
    "SSE_RGB48_LE_To_BGRA8",
    "SSE_BGRA8_To_CbYCrY8_601",
    "SSE_BGRA8_To_CbYCrY8_709",
    "SSE_RGBA8_To_CbYCrY8_601",
    "SSE_RGBA8_To_CbYCrY8_709",
    "SSE_ARGB8_To_CbYCrY8_601",
    "SSE_ARGB8_To_CbYCrY8_709",
    "SSE_B64A_To_CbYCrY8_601",
    "SSE_B64A_To_CbYCrY8_709",
    "SSE_A64B_To_CbYCrY8_601",
    "SSE_A64B_To_CbYCrY8_709",
    "SSE_BGRF_To_CbYCrY8_601",
    "SSE_BGRF_To_CbYCrY8_709",
    "SSE_FRGB_To_CbYCrY8_601",
    "SSE_FRGB_To_CbYCrY8_709",
    "SSE_DPX_BE_To_CbYCrY8_601",
    "SSE_DPX_BE_To_CbYCrY8_709",
    "SSE_DPX_LE_To_CbYCrY8_601",
    "SSE_DPX_LE_To_CbYCrY8_709",
    "SSE_RGB48_LE_To_CbYCrY8601",
    "SSE_RGB48_LE_To_CbYCrY8709",
    "SSE_BGRA8_To_v210_601",
    "SSE_BGRA8_To_v210_709",
    "SSE_RGBA8_To_v210_601",
    "SSE_RGBA8_To_v210_709",
    "SSE_ARGB8_To_v210_601",
    "SSE_ARGB8_To_v210_709",
    "SSE_DPX_LE_To_v210_709",
    "SSE_RGB48_LE_To_v210_709",
    "SSE_B64A_To_v210_601",
    "SSE_B64A_To_v210_709",
    "SSE_A64B_To_v210_601",
    "SSE_A64B_To_v210_709",
    "SSE_BGRF_To_v210_601",
    "SSE_BGRF_To_v210_709",
    "SSE_FRGB_To_v210_601",
    "SSE_FRGB_To_v210_709",
    "SSE_CbYCrY8_601_To_RGBA8",
    "SSE_CbYCrY8_601_To_BGRA8",
    "SSE_CbYCrY8_709_To_BGRA8",
    "SSE_CbYCrY8_To_v210",
    "SSE_DPX_BGRA8_BE",
    "SSE_DPX_BGRA8_LE",
    "SSE_DPX_LE_To_BGRA8_HalfRes",
    "SSE_DPX_BE_To_BGRA8_HalfRes",
    "SSE_DPX_LE_CbYCrY10_709_To_BGRA8",
    "SSE_DPX_BE_CbYCrY10_709_To_BGRA8",
    "SSE_DPX_LE_CbYCrY10_709_To_BGRA8_HalfRes",
    "SSE_DPX_BE_CbYCrY10_709_To_BGRA8_HalfRes",
    "SSE_v210_601_To_RGBA8",
    "SSE_v210_601_To_BGRA8",
    "SSE_v210_601_To_ARGB8",
    "SSE_v210_709_To_RGBA8",
    "SSE_v210_709_To_BGRA8",
    "SSE_v210_709_To_ARGB8",
    "SSE_v210_709_To_DPX_LE",
    "SSE_v210_709_To_DPX_BE",
    "SSE_Scale_BGRA_to_BGRA_Bilinear",
    "SSE_Scale_CannonRaw_to_BGRA8_NearestPixel",
    "SSE_Scale_CannonRaw_to_BGRA8_NearestPixel2",
    "SSE_Scale_CannonRaw_to_BGRA8_HalfRes",
    "SSE_CanonAligned_to_CanonRaw",
    "SSE_Frame_CanonAligned_to_CanonRaw",
    "SSE_422_8_To_444_T",
};

// The dispatch table's converter of each row, by export name.
const char* const kRowConverters[kSseConvEntryCount] = {
    "SSE_BGRA8_To_ARGB8",
    "SSE_BGRA8_To_RGBA8",
    "SSE_ARGB8_To_BGRA8",
    "SSE_ARGB8_To_RGBA8",
    "SSE_RGBA8_To_BGRA8",
    "SSE_RGBA8_To_ARGB8",
    "SSE_CbYCrY8_To_v210",
    "SSE_CbYCrY8_601_To_BGRA8",
    "SSE_CbYCrY8_709_To_BGRA8",
    "SSE_v210_601_To_BGRA8",
    "SSE_v210_709_To_BGRA8",
    "SSE_v210_601_To_RGBA8",
    "SSE_v210_709_To_RGBA8",
    "SSE_v210_601_To_ARGB8",
    "SSE_v210_709_To_ARGB8",
    "SSE_BGRA8_To_CbYCrY8_601",
    "SSE_BGRA8_To_CbYCrY8_709",
    "SSE_ARGB8_To_CbYCrY8_601",
    "SSE_ARGB8_To_CbYCrY8_709",
    "SSE_RGBA8_To_CbYCrY8_601",
    "SSE_RGBA8_To_CbYCrY8_709",
    "SSE_BGRA8_To_v210_601",
    "SSE_BGRA8_To_v210_709",
    "SSE_ARGB8_To_v210_601",
    "SSE_ARGB8_To_v210_709",
    "SSE_RGBA8_To_v210_601",
    "SSE_RGBA8_To_v210_709",
    "SSE_BGRA8_To_DPX_BE",
    "SSE_ARGB8_To_DPX_BE",
    "SSE_RGBA8_To_DPX_BE",
    "SSE_B64A_To_v210_601",
    "SSE_B64A_To_v210_709",
    "SSE_A64B_To_v210_601",
    "SSE_A64B_To_v210_709",
    "SSE_B64A_To_CbYCrY8_601",
    "SSE_B64A_To_CbYCrY8_709",
    "SSE_A64B_To_CbYCrY8_601",
    "SSE_A64B_To_CbYCrY8_709",
    "SSE_B64A_To_DPX_BE",
    "SSE_A64B_To_DPX_BE",
    "SSE_B64A_To_ARGB8",
    "SSE_B64A_To_RGBA8",
    "SSE_B64A_To_BGRA8",
    "SSE_A64B_To_ARGB8",
    "SSE_A64B_To_RGBA8",
    "SSE_A64B_To_BGRA8",
    "SSE_BGRF_To_v210_601",
    "SSE_BGRF_To_v210_709",
    "SSE_FRGB_To_v210_601",
    "SSE_FRGB_To_v210_709",
    "SSE_BGRF_To_CbYCrY8_601",
    "SSE_BGRF_To_CbYCrY8_709",
    "SSE_FRGB_To_CbYCrY8_601",
    "SSE_FRGB_To_CbYCrY8_709",
    "SSE_BGRF_To_DPX_BE",
    "SSE_FRGB_To_DPX_BE",
    "SSE_BGRF_To_ARGB8",
    "SSE_BGRF_To_RGBA8",
    "SSE_BGRF_To_BGRA8",
    "SSE_FRGB_To_ARGB8",
    "SSE_FRGB_To_RGBA8",
    "SSE_FRGB_To_BGRA8",
};

// Takes the most significant byte first, so 0x32767579 gives "2vuy". The braces build the string
// from exactly four characters, so a zero byte would be kept instead of ending it.
std::string Text(uint32_t fourcc) {
    return {char(fourcc >> 24), char(fourcc >> 16), char(fourcc >> 8), char(fourcc)};
}

// RTLD_DEFAULT searches the program and the libraries loaded with global scope, in the loader's
// order. The result is null when no dynamic symbol has that name, so callers have to tell a
// missing name from a real address.
void* Find(const char* name) {
    return dlsym(RTLD_DEFAULT, name);
}

// The defined names of this program's dynamic symbol table.
std::set<std::string> DynamicSymbols() {
    // Opening at the end lets tellg report the file size. If the open fails, tellg gives -1, which
    // the next line limits to 0, and the function then returns an empty set.
    std::ifstream file("/proc/self/exe", std::ios::binary | std::ios::ate);
    std::vector<char> image(size_t(std::max<std::streamoff>(0, file.tellg())));
    // The position is still at the end from measuring the size; without this the read would get no
    // bytes.
    file.seekg(0);
    file.read(image.data(), std::streamsize(image.size()));
    std::set<std::string> names;
    if (image.size() < sizeof(Elf64_Ehdr)) return names;
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(image.data());
    // The whole section header table has to lie inside the image before it is indexed. With
    // 64-byte headers, 30 sections need 1920 bytes after e_shoff.
    if (header->e_shoff + uint64_t(header->e_shnum) * sizeof(Elf64_Shdr) > image.size()) return names;
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(image.data() + header->e_shoff);
    for (int i = 0; i < header->e_shnum; ++i) {
        // For a dynamic symbol section, sh_link is the index of the string table holding its
        // names, so it is checked against the section count before being used as an index.
        if (sections[i].sh_type != SHT_DYNSYM || sections[i].sh_link >= header->e_shnum) continue;
        const Elf64_Shdr& strings = sections[sections[i].sh_link];
        // Giving up here returns only the names gathered so far. The comparison with the nonempty
        // export list then fails, so an unreadable table doesn't pass as one without extra names.
        if (sections[i].sh_offset + sections[i].sh_size > image.size() ||
            strings.sh_offset + strings.sh_size > image.size()) {
            return names;
        }
        const auto* symbols = reinterpret_cast<const Elf64_Sym*>(image.data() + sections[i].sh_offset);
        const size_t count = sections[i].sh_size / sizeof(Elf64_Sym);
        for (size_t k = 0; k < count; ++k) {
            // Undefined entries are names the program imports from elsewhere, not ones it
            // provides. st_name is a byte offset into the string table and has to fall within it.
            if (symbols[k].st_shndx == SHN_UNDEF || symbols[k].st_name >= strings.sh_size) continue;
            names.insert(std::string(image.data() + strings.sh_offset + symbols[k].st_name));
        }
    }
    return names;
}

TEST(SseExports, EveryNameIsFoundAtRunTime) {
    for (const char* name : kExports) EXPECT_NE(nullptr, Find(name)) << name;
}

// Equality works in both directions: an unlisted prefixed name fails, and so does a listed one
// absent from the executable's table. A converter that only a shared library defined could satisfy
// Find but would still fail here.
TEST(SseExports, NoOtherNameOfTheLibraryIsExported) {
    const std::set<std::string> wanted(std::begin(kExports), std::end(kExports));
    std::set<std::string> exported;
    for (const std::string& name : DynamicSymbols()) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        if (name.rfind("SSE_", 0) == 0) exported.insert(name);
    }
    EXPECT_EQ(wanted, exported);
}

// Reversing four bytes undoes itself: 1 2 3 4 becomes 4 3 2 1 and back, so BGRA to ARGB and ARGB
// to BGRA can share one function. Swapping the first and third bytes, as BGRA to RGBA does, is its
// own inverse too.
TEST(SseExports, OneByteMovementIsOneFunction) {
    const char* const pairs[][2] = {{"SSE_BGRA8_To_ARGB8", "SSE_ARGB8_To_BGRA8"},
                                    {"SSE_BGRA8_To_RGBA8", "SSE_RGBA8_To_BGRA8"},
                                    {"SSE_BGRF_To_ARGB8", "SSE_FRGB_To_BGRA8"},
                                    {"SSE_BGRF_To_BGRA8", "SSE_FRGB_To_ARGB8"},
                                    {"SSE_v210_709_To_DPX_LE", "SSE_v210_709_To_DPX_BE"},
                                    {"SSE_Scale_CannonRaw_to_BGRA8_NearestPixel",
                                     "SSE_Scale_CannonRaw_to_BGRA8_NearestPixel2"}};
    for (const auto& pair : pairs) {
        // Without this, two missing names would both be null and compare equal.
        ASSERT_NE(nullptr, Find(pair[0])) << pair[0];
        EXPECT_EQ(Find(pair[0]), Find(pair[1])) << pair[0] << " and " << pair[1];
    }
    // Rotations aren't their own inverse: 1 2 3 4 becomes 2 3 4 1 one way and 4 1 2 3 the other,
    // so these two need separate addresses.
    EXPECT_NE(Find("SSE_ARGB8_To_RGBA8"), Find("SSE_RGBA8_To_ARGB8"));
}

TEST(SseDispatch, EachRowNamesItsConverter) {
    for (int row = 0; row < kSseConvEntryCount; ++row) {
        const sseConvEntry& e = kSseConvTable[row];
        // The address alone can't tell apart converters that share a function, such as those of
        // rows 0 and 2. The FourCC checks below separate them.
        EXPECT_EQ(Find(kRowConverters[row]), reinterpret_cast<const void*>(e.converter)) << "row " << row;
        // The row's FourCCs and matrix are those of the converter's name.
        const std::string name = kRowConverters[row];
        const std::string from = Text(e.source), to = Text(e.target);
        // Requiring position 0 makes this a prefix match, so "BGRA" accepts a name starting
        // "SSE_BGRA8". The 8-bit 4:2:2 FourCC is spelled differently in the names and is
        // translated first.
        EXPECT_EQ(0u, name.find("SSE_" + (from == "2vuy" ? std::string("CbYCrY8") : from))) << "row " << row << ": " << from;
        const std::string target = to == "2vuy" ? "CbYCrY8" : to == "R10k" ? "DPX_BE" : to;
        EXPECT_NE(std::string::npos, name.find("_To_" + target)) << "row " << row << ": " << to;
        // A name with neither number, such as SSE_BGRA8_To_ARGB8 or SSE_CbYCrY8_To_v210, has to
        // belong to a row marked as fitting any matrix.
        const SseMatrix matrix = name.find("601") != std::string::npos   ? kSseMatrix601
                                 : name.find("709") != std::string::npos ? kSseMatrix709
                                                                          : kSseMatrixAny;
        EXPECT_EQ(matrix, e.matrix) << "row " << row;
    }
}

}  // namespace
