/*
 * Checks what the feature queries answer for a card's model ID: its name, its groups, its numeric
 * limits, the formats it supports and the frames its memory holds. Apart from the frame counts,
 * which are a plain list of cases, the tests walk one shared model list and look each ID up in the
 * expected sets. A model found in no set must answer false or 0, so a value too many fails just
 * like a missing one. IDs outside the list are tried as well. The queries are plain functions of
 * their arguments, so the tests need no card and no set order.
 */
#include "card/devicefeatures.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The expectations below are written the way the models' data sheets group
// them (a value, then the models that have it), not row by row as the code
// keeps them, so a value in the wrong row of the code's table shows up.

namespace {

using namespace CJUX2DeviceID;

// The name keeps its trailing blank, because it is compared character by character.
struct Model {
    uint32_t id;
    const char* name;
};

// The loops below go through this list, not through the expected sets. A new model needs a row
// here, or its entries in those sets are never compared with anything. The IDs are written as
// numbers while the sets use the named constants, so the two must agree for a model to be found.
const Model kModels[] = {
    {0x00000000, "OEM MARL "},        {0x10111900, "VeskLark "},         {0x10113800, "OEM Pell A "},
    {0x10113801, "OEM Pell A-X "},    {0x10114400, "OEM Pell B "},       {0x10120900, "VeskWren "},
    {0x10120901, "VeskWren Duo "},    {0x10128600, "OEM Pell C "},       {0x10133700, "OEM Rook B "},
    {0x10133900, "OEM Rook A "},      {0x10133901, "OEM Rook A-X "},     {0x10148300, "OEM Rook D "},
    {0x10152100, "OEM Rook C "},      {0x10156100, "OEM MARL Duo "},     {0x10160100, "OEM Pell D "},
    {0x10160200, "OEM MARL Duo P "},  {0x10174700, "VESK Brio "},        {0x10182800, "VESK Calder "},
    {0x10182801, "VESK Calder Duo "}, {0x10183400, "VESK Dunlin "},      {0x10184500, "VESK Egret "},
    {0x10196500, "VESK Fulmar "},     {0x10203000, "VESK Gannet "},      {0x10207701, "Quillon A "},
    {0x10212300, "VESK Gannet "},     {0x10212304, "VESK Gannet Duo "},  {0x10224000, "Tarn Alba "},
    {0x10244100, "Dunmore "},         {0x10244800, "Salix Ash "},        {0x10266400, "VESK Heron "},
    {0x10266401, "VESK Heron Plus "}, {0x10266402, "VESK Heron Desk "},  {0x10280300, "VESK Tarn Swift "},
    {0x10293000, "Salix Birch "},     {0x10294700, "VESK Ibis "},        {0x10294900, "Salix Cedar "},
    {0x10301200, "Quillon B "},       {0x10322950, "VESK Ibis Array "},  {0x10327200, "Dunmore Pocket "},
    {0x10352300, "VESK Jacana "},     {0x10355900, "Dunmore Shelf "},    {0x10378800, "Tarn Bolt "},
    {0x10402100, "Salix Dogwood "},   {0x10416000, "Wicket "},           {0x10478300, "Tarn Crest "},
    {0x10478350, "Tarn Crest Morph "}, {0x10518400, "VESK Kestrel "},    {0x10518450, "VESK Kestrel Morph "},
};

// IDs next to known ones, and the unreadable-register answer.
const uint32_t kUnknownIds[] = {0x00000001, 0x10212301, 0x10266403, 0x10518451, 0x7FFFFFFF, 0xFFFFFFFE};

// Labels a failure with name and ID, for example "VESK Heron (0x10266400)"; the blank comes from
// the name itself. The ID is needed because two models share the name "VESK Gannet ". Prefix,
// eight digits and terminator take 11 of the 16 bytes.
std::string NameOf(uint32_t id) {
    char hex[16];
    snprintf(hex, sizeof hex, "0x%08x", id);
    return std::string(CJUX2GetModelName(id)) + "(" + hex + ")";
}

TEST(DeviceFeatures, ModelNames) {
    for (const Model& m : kModels) EXPECT_STREQ(CJUX2GetModelName(m.id), m.name) << std::hex << m.id;
    // Both Gannet IDs answer the same name.
    EXPECT_STREQ(CJUX2GetModelName(0x10203000), CJUX2GetModelName(0x10212300));
    // Only this one value gets the text for an absent board. 0xFFFFFFFE, just below it, is among
    // the unknown IDs and must answer "Unknown ".
    EXPECT_STREQ(CJUX2GetModelName(0xFFFFFFFF), "BOARD NOT FOUND ");
    EXPECT_STREQ(CJUX2GetModelName(uint32_t(-1)), "BOARD NOT FOUND ");
    for (uint32_t id : kUnknownIds) EXPECT_STREQ(CJUX2GetModelName(id), "Unknown ") << std::hex << id;
}

TEST(DeviceFeatures, ModelGroups) {
    // The sets nest: the quad and variable-frame-size models are all dual-input models, those all
    // have flash bitfiles, and those are all in the timing group. VeskBrio, VeskFulmar, VeskGannet
    // and VeskGannetDuo are in the timing group alone.
    const std::pair<CJUX2ModelGroup, std::set<uint32_t>> groups[] = {
        {kJUX2GroupTiming,
         {VeskBrio, VeskFulmar, VeskGannet, VeskGannetDuo, SalixAsh, VeskHeron, VeskHeronPlus, VeskHeronDesk,
          VeskTarnSwift, SalixBirch, VeskIbis, SalixCedar, VeskIbisArray, VeskJacana, TarnBolt, SalixDogwood,
          Wicket, TarnCrest, TarnCrestMorph, VeskKestrel, VeskKestrelMorph}},
        {kJUX2GroupDualInput,
         {VeskHeron, VeskHeronPlus, VeskHeronDesk, SalixBirch, VeskIbis, SalixCedar, VeskIbisArray, TarnBolt,
          SalixDogwood, TarnCrest, TarnCrestMorph, VeskKestrel, VeskKestrelMorph}},
        {kJUX2GroupQuad, {VeskIbisArray, SalixDogwood, TarnCrest, VeskKestrel}},
        {kJUX2GroupVariableFrameSize,
         {VeskIbis, TarnBolt, SalixDogwood, TarnCrest, TarnCrestMorph, VeskKestrel, VeskKestrelMorph}},
        {kJUX2GroupFlashBitfile,
         {SalixAsh, VeskHeron, VeskHeronPlus, VeskHeronDesk, VeskTarnSwift, SalixBirch, VeskIbis, SalixCedar,
          VeskIbisArray, VeskJacana, TarnBolt, SalixDogwood, Wicket, TarnCrest, TarnCrestMorph, VeskKestrel,
          VeskKestrelMorph}},
    };
    for (const auto& [group, members] : groups) {
        for (const Model& m : kModels) {
            // Compares in both directions: a member the query leaves out and a model it wrongly
            // lets in both fail.
            EXPECT_EQ(CJUX2IsModelInGroup(m.id, group), members.count(m.id) == 1)
                << NameOf(m.id) << " group " << group;
        }
        for (uint32_t id : kUnknownIds) EXPECT_FALSE(CJUX2IsModelInGroup(id, group));
        EXPECT_FALSE(CJUX2IsModelInGroup(NotFound, group));
    }
    // The older Gannet ID is outside the timing group.
    EXPECT_FALSE(CJUX2IsModelInGroup(VeskGannetAlt, kJUX2GroupTiming));
}

TEST(DeviceFeatures, ValuesByModel) {
    using Values = std::map<int, std::set<uint32_t>>;
    // Each entry holds a label for messages, the query under test, and a map from a value to the
    // models that must return it.
    const std::pair<const char*, std::pair<int (*)(uint32_t), Values>> values[] = {
        {"audio channels",
         {CJUX2GetDefaultAudioChannels,
          {{8, {VeskHeron, VeskHeronPlus, VeskHeronDesk, VeskTarnSwift, VeskJacana, Wicket}},
           {16, {VeskFulmar, SalixAsh, SalixBirch, VeskIbis, SalixCedar, VeskIbisArray, TarnBolt, SalixDogwood,
                 TarnCrest, TarnCrestMorph, VeskKestrel, VeskKestrelMorph}}}}},
        {"memory units",
         {CJUX2GetFrameBufferMemoryUnits,
          {{16, {VeskTarnSwift, VeskJacana, Wicket}},
           {24, {TarnBolt}},
           {32, {VeskFulmar, SalixAsh, VeskHeron, VeskHeronPlus, VeskHeronDesk, SalixCedar}},
           {56, {VeskIbis}},
           {64, {SalixBirch, VeskIbisArray, SalixDogwood}},
           {111, {TarnCrest, TarnCrestMorph, VeskKestrel, VeskKestrelMorph}}}}},
        {"preserved registers",
         {CJUX2GetPreservedRegisterCount,
          {{151, {SalixAsh}},
           {235, {VeskHeron, VeskHeronPlus, VeskHeronDesk, VeskTarnSwift, Wicket}},
           {237, {VeskFulmar}},
           {239, {VeskJacana}},
           {251, {SalixCedar}},
           {255, {SalixBirch, VeskIbis, TarnBolt}},
           {309, {VeskIbisArray}},
           {313, {SalixDogwood}},
           {358, {VeskKestrel, VeskKestrelMorph}},
           {375, {TarnCrest, TarnCrestMorph}},
           {2624, {TarnAlba}}}}},
    };
    for (const auto& [what, valueSet] : values) {
        const auto& [get, byValue] = valueSet;
        for (const Model& m : kModels) {
            // Stays 0 for a model under no value. TarnAlba, for example, must give 0 audio
            // channels and 0 memory units but 2624 preserved registers. List a model once per
            // query: the map runs in ascending order, so of two values the larger would silently
            // win.
            int expected = 0;
            for (const auto& [value, ids] : byValue) {
                if (ids.count(m.id)) expected = value;
            }
            EXPECT_EQ(get(m.id), expected) << what << " of " << NameOf(m.id);
        }
        for (uint32_t id : kUnknownIds) EXPECT_EQ(get(id), 0) << what;
        EXPECT_EQ(get(NotFound), 0) << what;
    }
}

using Spans = std::vector<std::pair<int, int>>;

// Both ends of a span belong to it, and an empty list contains nothing. With {0, 1} and {5, 5},
// the numbers 0, 1 and 5 are in and 2 is out.
bool InSpans(const Spans& spans, int n) {
    for (const auto& [first, last] : spans) {
        if (n >= first && n <= last) return true;
    }
    return false;
}

// Each model's supported numbers against the data sheet's list; models the
// sheet does not name (VeskLark, both Gannets, ...) support none.
void CheckSupport(const char* what, bool (*canDo)(uint32_t, int), int highest,
                  const std::vector<std::pair<std::set<uint32_t>, Spans>>& sheet) {
    for (const Model& m : kModels) {
        Spans spans;
        for (const auto& [ids, s] : sheet) {
            // Assigns rather than appends, so a model named in two rows would keep only the last
            // row's spans. Put all its spans in one row.
            if (ids.count(m.id)) spans = s;
        }
        // Runs past both ends of the known numbers, so a query that indexed a table without
        // checking its range would be caught. For a highest of 22 it tries -2 to 30, and negative
        // numbers must be refused.
        for (int n = -2; n <= highest + 8; ++n) {
            EXPECT_EQ(canDo(m.id, n), InSpans(spans, n)) << what << ' ' << n << " on " << NameOf(m.id);
        }
    }
    for (uint32_t id : kUnknownIds) {
        for (int n = 0; n <= highest; ++n) EXPECT_FALSE(canDo(id, n));
    }
    for (int n = 0; n <= highest; ++n) EXPECT_FALSE(canDo(NotFound, n));
}

TEST(DeviceFeatures, VideoFormatsByModel) {
    // The spans start at 1 and end at 114 at the latest, so 0 and 115 must be refused on each
    // model. So must 31, which falls in the gap between spans.
    CheckSupport("video format", CJUX2CanDoVideoFormat, 115,
                 {
                     {{VeskFulmar}, {{1, 17}, {21, 22}, {26, 30}, {32, 35}}},
                     {{SalixAsh, VeskTarnSwift}, {{1, 12}, {17, 17}, {28, 30}, {32, 33}}},
                     {{VeskHeron, VeskHeronPlus, VeskHeronDesk, SalixBirch, SalixCedar, TarnBolt}, {{1, 30}, {32, 35}}},
                     {{VeskIbis}, {{1, 30}, {32, 35}, {64, 68}, {112, 113}}},
                     {{VeskIbisArray, SalixDogwood}, {{1, 30}, {32, 33}, {80, 93}, {96, 97}, {112, 113}}},
                     {{VeskJacana, Wicket}, {{1, 17}, {26, 30}, {32, 33}}},
                     {{TarnCrest, VeskKestrel}, {{1, 30}, {32, 33}, {80, 93}, {96, 97}, {100, 105}, {110, 114}}},
                     {{TarnCrestMorph, VeskKestrelMorph}, {{1, 30}, {32, 35}, {110, 114}}},
                 });
    // Repeats the check for one model without going through the sheet, so it still holds if a row
    // above is edited by mistake.
    for (int v = 0; v < 116; ++v) EXPECT_FALSE(CJUX2CanDoVideoFormat(VeskLark, v));
}

TEST(DeviceFeatures, FrameBufferFormatsByModel) {
    // Unlike the video formats, these numbers start at 0, which each listed model supports.
    // Formats 8, 10, 14 and 17 to 22 appear in no row.
    CheckSupport("frame-buffer format", CJUX2CanDoFrameBufferFormat, 22,
                 {
                     {{VeskFulmar, VeskHeron, VeskHeronPlus, VeskHeronDesk, VeskIbis, VeskIbisArray, VeskJacana,
                       TarnBolt, TarnCrest, TarnCrestMorph, VeskKestrel, VeskKestrelMorph},
                      {{0, 7}, {9, 9}, {11, 13}, {15, 16}}},
                     {{SalixAsh}, {{0, 1}, {5, 5}}},
                     {{VeskTarnSwift, Wicket}, {{0, 1}, {5, 5}, {9, 9}, {11, 11}}},
                     {{SalixBirch, SalixCedar}, {{0, 7}, {12, 13}, {15, 15}}},
                     {{SalixDogwood}, {{0, 7}, {12, 13}, {15, 16}}},
                 });
    for (int f = 0; f < 23; ++f) EXPECT_FALSE(CJUX2CanDoFrameBufferFormat(VeskLark, f));
}

TEST(DeviceFeatures, FrameCount) {
    struct Case {
        uint32_t id;
        int geometry;
        int frameBufferFormat;
        int count;
    };
    // The starting point is the model's memory units from the values test, and each halving rounds
    // down. TarnBolt has 24: geometry 11 leaves 12 and format 16 leaves 6. TarnCrest has 111:
    // format 16 alone gives 55, and geometry 4 with format 16 gives 55, then 27. Formats 21 and 22
    // are counted here although the support test expects them to be refused, so a count does not
    // imply support.
    const Case cases[] = {
        // Halved by the VANC and 2K geometries, and again by format 16.
        {VeskHeron, 0, 1, 32},
        {VeskHeron, 1, 16, 16},
        {VeskHeron, 8, 1, 16},
        {VeskHeron, 13, 0, 16},
        {VeskHeron, 4, 0, 32},  // the taller VANC geometry is not halved on these models
        {VeskHeron, 8, 16, 8},
        {TarnBolt, 11, 16, 6},
        {VeskJacana, 12, 2, 8},
        // Large-memory models: geometry 0 is final.
        {TarnCrest, 0, 0, 111},
        {TarnCrest, 0, 16, 55},
        {TarnCrest, 0, 21, 55},
        {TarnCrest, 0, 22, 55},
        {TarnCrest, 4, 22, 27},  // final, format 22 quarters it
        {TarnCrest, 4, 16, 27},  // halved by the geometry, then by format 16
        {TarnCrest, 10, 1, 55},
        {VeskIbis, 5, 0, 28},
        {VeskIbis, 1, 0, 56},
        {VeskIbis, 1, 16, 28},
        {VeskIbisArray, 16, 0, 64},
        {VeskIbisArray, 16, 22, 64},
        {SalixDogwood, 13, 22, 16},
        // Models without frame-buffer memory, and unknown IDs.
        {VeskBrio, 0, 0, 0},
        {TarnAlba, 8, 16, 0},
        {VeskLark, 0, 16, 0},
        {0x12345678, 0, 0, 0},
        {NotFound, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The expected counts are literals rather than computed from the memory units, so changing
        // a model's units means updating its rows here too.
        EXPECT_EQ(CJUX2GetFrameCount(c.id, c.geometry, c.frameBufferFormat), c.count)
            << NameOf(c.id) << " geometry " << c.geometry << " format " << c.frameBufferFormat;
    }
}

}  // namespace
