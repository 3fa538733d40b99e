// The codec nodes over the codec libraries of the build folder: what each
// offers, with which libraries present, how CineForm nodes share theirs,
// the pack's merged list, the DNxHD description, and the sources each
// node refuses.
#include "convert/codecs/streamscodecaviddnx.h"
#include "convert/codecs/streamscodeccineform.h"
#include "convert/codecs/streamscodecmainconcept.h"
#include "convert/registercodecnodes.h"
#include "streams/clip/streamspack.h"
#include "streams/factory/codecfactory.h"
#include "streams/records/datacodecfeatures.h"
#include "streams/records/datavideoimage.h"
#include "streams/values/fourcc.h"
#include "system/byteorder.h"
#include "system/widetext.h"
#include "tests/convert/support/codecsupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Image = StreamsDataVideoImage;
using Features = StreamsDataCodecFeatures;
using namespace codectest;

// One capability entry as the tables list it.
struct Entry {
    // Four-character codes as text, a trailing space included ("dvc "). Decoder rows have the
    // compressed code here and "2vuy" as target; encoder rows have them the other way round.
    const char* source;
    const char* target;
    // Stored size, then the size shown: DV NTSC stores 480 lines and shows 486, and DVCPRO HD at
    // 1440 shows 1920. CineForm's zeros name no fixed size.
    int width, height, displayWidth, displayHeight, fieldOrder;
    const char* name;
    // 2 in the rows that decode to "2vuy", 1 in the rows that encode from it.
    int direction;
    const char* family;
};

// Reads in the machine's own byte order, unlike LoadBe32. The copy through memcpy keeps a read at
// any offset valid, whatever its alignment.
uint32_t Host32(const uint8_t* at) {
    uint32_t v;
    std::memcpy(&v, at, 4);
    return v;
}


std::string Text(const StreamsPath& path) { return QOVUtf8FromWide(path.GetWide()); }

// The first character sits in the top byte, so 0x32767579 gives "2vuy". A zero byte in the code
// ends the text early, and the comparison then fails.
std::string FourccText(uint32_t code) {
    const char text[5] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code), 0};
    return text;
}

// Compares a node's whole list by position, so a change in the order of rows fails as well as a
// missing one. The counts are asserted before the loops, which keeps both indexes in range. An
// ASSERT that fails here leaves this helper alone; the calling test goes on.
void ExpectEntries(StreamsLib& node, const std::vector<Entry>& expected, const std::vector<std::string>& texts) {
    Features f;
    ASSERT_EQ(STREAMS_OK, node.Query(&f));
    ASSERT_EQ(int(expected.size()), f.GetEntryCount());
    for (size_t n = 0; n < expected.size(); ++n) {
        SCOPED_TRACE(n);
        const Entry& e = expected[n];
        const codecEntry& got = f.GetEntry(int(n));
        EXPECT_EQ(e.source, FourccText(got.source));
        EXPECT_EQ(e.target, FourccText(got.target));
        EXPECT_EQ(uint32_t(e.width), got.width);
        EXPECT_EQ(uint32_t(e.height), got.height);
        EXPECT_EQ(uint32_t(e.displayWidth), got.displayWidth);
        EXPECT_EQ(uint32_t(e.displayHeight), got.displayHeight);
        EXPECT_EQ(e.fieldOrder, got.fieldOrder.GetFieldOrder());
        EXPECT_EQ(e.name, Text(got.name));
        EXPECT_EQ(e.direction, got.direction);
        EXPECT_EQ(e.family, Text(got.family));
        // A list asked of a single node carries -1; the pack's merged list has the node's position
        // here instead, as ThePackMergesTheListsInCreationOrder checks.
        EXPECT_EQ(-1, got.packIndex);
    }
    ASSERT_EQ(int(texts.size()), f.GetTextCount());
    for (size_t n = 0; n < texts.size(); ++n) {
        StreamsPath text;
        ASSERT_EQ(STREAMS_OK, f.QueryTypePathN(Features::StatusTexts, text, int(n)));
        // Just the start of the text has to match, as long as the expected one: "CineForm" accepts
        // whatever follows it, while a shorter text from the node fails.
        EXPECT_EQ(texts[n], Text(text).substr(0, texts[n].size()));
    }
}

// Decoder and encoder alternate, format by format, so the encoders stand at 1, 3 and 5.
// DnxDescriptionBytes passes these same numbers as rows, and moving an entry here breaks that
// match.
const std::vector<Entry> kDnxEntries = {
    {"AVdn", "2vuy", 1920, 1080, 1920, 1080, 2, "AVID DNxHD 1080i 145Mbit", 2, "Avid DNX"},
    {"2vuy", "AVdn", 1920, 1080, 1920, 1080, 2, "AVID DNxHD 1080i 145Mbit", 1, "Avid DNX"},
    {"AVdn", "2vuy", 1920, 1080, 1920, 1080, 0, "AVID DNxHD 1080p 145Mbit", 2, "Avid DNX"},
    {"2vuy", "AVdn", 1920, 1080, 1920, 1080, 0, "AVID DNxHD 1080p 145Mbit", 1, "Avid DNX"},
    {"AVdn", "2vuy", 1280, 720, 1280, 720, 0, "AVID DNxHD 720p 145Mbit", 2, "Avid DNX"},
    {"2vuy", "AVdn", 1280, 720, 1280, 720, 0, "AVID DNxHD 720p 145Mbit", 1, "Avid DNX"},
};

// One row per direction serves many sizes: other tests encode 64 x 32 and 720 x 480 through it. A
// size the row lets through can therefore still be refused by the library.
const Entry kCineformDecoder = {"CFHD", "2vuy", 0, 0, 0, 0, 3, "Cineform Decoder", 2, "cineform"};
const Entry kCineformEncoder = {"2vuy", "CFHD", 0, 0, 0, 0, 3, "Cineform Encoder", 1, "cineform"};

// Fifteen rows. "dvsd" stands for both NTSC and PAL, so the code alone does not pick a row; the
// 480 or 576 lines do. The HD codes have two rows, one at full width and one at the narrower
// stored width, both shown at full width.
const std::vector<Entry> kDvDecodeEntries = {
    {"dvc ", "2vuy", 720, 480, 720, 486, 1, "MC DV25 NTSC", 2, "mainconcept"},
    {"dv25", "2vuy", 720, 480, 720, 486, 1, "MC DV25 NTSC", 2, "mainconcept"},
    {"dvsd", "2vuy", 720, 480, 720, 486, 1, "MC DV25 NTSC", 2, "mainconcept"},
    {"dvcp", "2vuy", 720, 576, 720, 576, 1, "MC DV25 PAL", 2, "mainconcept"},
    {"dvsd", "2vuy", 720, 576, 720, 576, 1, "MC DV25 PAL", 2, "mainconcept"},
    {"dv5n", "2vuy", 720, 480, 720, 486, 1, "MC DVCPRO50 NTSC", 2, "mainconcept"},
    {"dv5p", "2vuy", 720, 576, 720, 576, 1, "MC DVCPRO50 PAL", 2, "mainconcept"},
    {"dvh5", "2vuy", 1920, 1080, 1920, 1080, 2, "MC DVCPRO HD 1080i50", 2, "mainconcept"},
    {"dvh5", "2vuy", 1440, 1080, 1920, 1080, 2, "MC DVCPRO HD 1080i50", 2, "mainconcept"},
    {"dvh6", "2vuy", 1920, 1080, 1920, 1080, 2, "MC DVCPRO HD 1080i60", 2, "mainconcept"},
    {"dvh6", "2vuy", 1280, 1080, 1920, 1080, 2, "MC DVCPRO HD 1080i60", 2, "mainconcept"},
    {"dvhq", "2vuy", 1280, 720, 1280, 720, 0, "MC DVCPRO HD 720p50", 2, "mainconcept"},
    {"dvhq", "2vuy", 960, 720, 1280, 720, 0, "MC DVCPRO HD 720p50", 2, "mainconcept"},
    {"dvhp", "2vuy", 1280, 720, 1280, 720, 0, "MC DVCPRO HD 720p60", 2, "mainconcept"},
    {"dvhp", "2vuy", 960, 720, 1280, 720, 0, "MC DVCPRO HD 720p60", 2, "mainconcept"},
};

// Eight rows, with the HD formats at their narrow stored width alone. A 1920 wide source for
// "dvh5" thus finds no row here, though the decoder list has one of that size.
const std::vector<Entry> kDvEncodeEntries = {
    {"2vuy", "dvc ", 720, 480, 720, 486, 1, "MC DV25 NTSC", 1, "mainconcept"},
    {"2vuy", "dvcp", 720, 576, 720, 576, 1, "MC DV25 PAL", 1, "mainconcept"},
    {"2vuy", "dv5n", 720, 480, 720, 486, 1, "MC DVCPRO50 NTSC", 1, "mainconcept"},
    {"2vuy", "dv5p", 720, 576, 720, 576, 1, "MC DVCPRO50 PAL", 1, "mainconcept"},
    {"2vuy", "dvh5", 1440, 1080, 1920, 1080, 2, "MC DVCPRO HD 1080i50", 1, "mainconcept"},
    {"2vuy", "dvh6", 1280, 1080, 1920, 1080, 2, "MC DVCPRO HD 1080i60", 1, "mainconcept"},
    {"2vuy", "dvhq", 960, 720, 1280, 720, 0, "MC DVCPRO HD 720p50", 1, "mainconcept"},
    {"2vuy", "dvhp", 960, 720, 1280, 720, 0, "MC DVCPRO HD 720p60", 1, "mainconcept"},
};

// The first list is taken by value, so appending to it leaves the constant tables as they are.
// Decoders come first, as the DV node lists them.
std::vector<Entry> Joined(std::vector<Entry> a, const std::vector<Entry>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The library folder is a setting shared by the nodes of the whole process, not something handed
// to a node. It is set before each test and set again after it, so that a folder made by one test
// does not reach the next.
class CodecNodes : public ::testing::Test {
protected:
    void SetUp() override { UseBuiltLibraries(); }
    void TearDown() override { UseLibraryFolder(""); }
};

TEST_F(CodecNodes, EachNodeOffersItsTableWithEveryLibraryPresent) {
    StreamsCodecAvidDnx dnx;
    ASSERT_EQ(STREAMS_OK, dnx.Open());
    ExpectEntries(dnx, kDnxEntries, {"AVID DNX Codec found"});
    StreamsCodecCineform cineform;
    ASSERT_EQ(STREAMS_OK, cineform.Open());
    ExpectEntries(cineform, {kCineformDecoder, kCineformEncoder}, {"CineForm"});
    StreamsCodecMainConcept dv;
    ASSERT_EQ(STREAMS_OK, dv.Open());
    ExpectEntries(dv, Joined(kDvDecodeEntries, kDvEncodeEntries), {"MainConcept Codec found"});
}

// Either half of a codec is enough for its node to open, and the node then lists just the
// direction it found a library for. DNxHD has no file in either folder and must refuse.
TEST_F(CodecNodes, DecoderOnlyAndEncoderOnlyFolders) {
    const struct {
        const char* name;
        std::vector<std::string> files;
        std::vector<Entry> cineform;
        std::vector<Entry> dv;
    } cases[] = {
        {"decoders_only", {CineformDecoderFile(), DvDecoderFile()}, {kCineformDecoder}, kDvDecodeEntries},
        {"encoders_only", {CineformEncoderFile(), DvEncoderFile()}, {kCineformEncoder}, kDvEncodeEntries},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UseLibraryFolder(LibraryFolderWith(std::string("CodecNodes_") + c.name, c.files));
        StreamsCodecCineform cineform;
        ASSERT_EQ(STREAMS_OK, cineform.Open());
        ExpectEntries(cineform, c.cineform, {"CineForm"});
        StreamsCodecMainConcept dv;
        ASSERT_EQ(STREAMS_OK, dv.Open());
        ExpectEntries(dv, c.dv, {"MainConcept Codec found"});
        StreamsCodecAvidDnx dnx;
        EXPECT_EQ(STREAMS_REFUSED, dnx.Open()) << "no DNxHD library in the folder";
    }
}

TEST_F(CodecNodes, WithoutLibrariesNoNodeOpens) {
    UseLibraryFolder(LibraryFolderWith("CodecNodes_none", {}));
    StreamsCodecAvidDnx dnx;
    // DNxHD answers a missing library with another code than the two nodes below, so a caller
    // cannot test for one value alone.
    EXPECT_EQ(STREAMS_REFUSED, dnx.Open());
    StreamsCodecCineform cineform;
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, cineform.Open());
    StreamsCodecMainConcept dv;
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, dv.Open());
    Features f;
    // A node whose Open failed can still be queried: it answers OK with an empty list rather than
    // an error.
    ASSERT_EQ(STREAMS_OK, dv.Query(&f));
    EXPECT_EQ(0, f.GetEntryCount());
}

// Whether the CineForm library is mapped in the process now.
bool CineformMapped() {
    // Has to be the very file the node loads from the build folder; a copy under another path
    // would count as a different library. The encoder's file stands for the pair, and the
    // decoder's is not looked at.
    const std::string path = std::string(MERROW_BINARY_DIR) + "/lib/" + CineformEncoderFile();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    // With RTLD_NOLOAD, dlopen loads nothing, but a handle it returns still adds a reference.
    // Without this dlclose the check itself would keep the library mapped, and the last close in
    // the test below could not unload it.
    if (handle) dlclose(handle);
    return handle != nullptr;
}

TEST_F(CodecNodes, CineformNodesShareOneLoadAndTheLastCloseUnloads) {
    // Earlier tests in this process leave their nodes to go out of scope without a Close call, so
    // this also needs their destruction to have given the library up.
    ASSERT_FALSE(CineformMapped());
    StreamsCodecCineform first, second;
    ASSERT_EQ(STREAMS_OK, first.Open());
    ASSERT_TRUE(CineformMapped());
    // The second loads nothing: with the folder emptied it still offers
    // both, since the first holds the libraries.
    UseLibraryFolder(LibraryFolderWith("CodecNodes_shared", {}));
    ASSERT_EQ(STREAMS_OK, second.Open());
    ExpectEntries(second, {kCineformDecoder, kCineformEncoder}, {"CineForm"});
    // The node that did the loading closes first, which shows that the libraries belong to the
    // nodes together and not to the one that opened them.
    first.Close();
    EXPECT_TRUE(CineformMapped()) << "the second node still holds them";
    StreamsDataVideoImage source, target;
    FillImage(source, TestFrames(64, 32, 1)[0], 0, 0);
    target.SetType64(Image::PixelFormat, StreamsFourccCode("CFHD"));
    // A real encode, picked by the "CFHD" target, shows that the library still works after the
    // first node's close and is not merely mapped.
    EXPECT_EQ(STREAMS_OK, second.Do(&source, &target));
    second.Close();
    EXPECT_FALSE(CineformMapped());

    // Unloaded, nothing is advertised any more: a node that loads nothing
    // offers nothing.
    StreamsCodecCineform third;
    // The folder is still the emptied one. The second node could open there because the libraries
    // were loaded; with the last holder gone, this one has to look for them and finds none.
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, third.Open());
    Features f;
    ASSERT_EQ(STREAMS_OK, third.Query(&f));
    EXPECT_EQ(0, f.GetEntryCount());
    third.Close();
}

TEST_F(CodecNodes, ThePackMergesTheListsInCreationOrder) {
    ClearStreamsCodecClassesForTesting();
    ASSERT_EQ(STREAMS_OK, RegisterCodecNodes());
    StreamsPack pack;
    ASSERT_EQ(STREAMS_OK, pack.Open());
    // In the factory's order: DV, CineForm, QuickTime (23 decoders and 8
    // encoders, one format each), Video for Windows (two codecs, five
    // formats each way), DNxHD.
    EXPECT_EQ(5, pack.GetCodecCount());
    Features f;
    ASSERT_EQ(STREAMS_OK, pack.Query(&f));
    const std::vector<Entry> dv = Joined(kDvDecodeEntries, kDvEncodeEntries);
    // Running totals, one past each node's last entry: 23 for DV, then 25, 56, 76 and 82.
    const int ends[] = {int(dv.size()), int(dv.size()) + 2, int(dv.size()) + 33, int(dv.size()) + 53,
                        int(dv.size() + 53 + kDnxEntries.size())};
    const char* const families[] = {"mainconcept", "cineform", "quicktime", "avi", "Avid DNX"};
    ASSERT_EQ(ends[4], f.GetEntryCount());
    for (int n = 0; n < f.GetEntryCount(); ++n) {
        const codecEntry& e = f.GetEntry(n);
        // Finds the node whose range holds the entry: 22 is still DV, 23 is CineForm, 56 is the
        // first of Video for Windows. The count asserted above keeps n below ends[4], so the
        // search stops inside the array.
        int node = 0;
        while (n >= ends[node]) ++node;
        EXPECT_EQ(node, e.packIndex) << n;
        EXPECT_EQ(families[node], Text(e.family)) << n;
    }
    // DV, CineForm and DNxHD bring one status text each, as the first test shows, so the other two
    // nodes add none.
    EXPECT_EQ(3, f.GetTextCount());
    pack.Close();
    ClearStreamsCodecClassesForTesting();
}

// A "2vuy" source of that size, field order and pixel aspect.
void Source(StreamsDataVideoImage& image, int width, int height, int fieldOrder, StreamsRect aspect = {0, 0, 1, 1}) {
    RawFrame frame;
    frame.width = width;
    frame.height = height;
    // Two bytes a pixel, so 1920 x 1080 takes 4,147,200 bytes. 0x80 throughout is a flat grey:
    // middle luma and neutral chroma.
    frame.bytes.assign(size_t(width) * 2 * size_t(height), 0x80);
    FillImage(image, frame, fieldOrder, 0);
    image.SetTypeRect(Image::PixelAspect, aspect);
}

// Two kinds of refusal are told apart: STREAMS_NOT_SUPPORTED where no row of the node fits the
// source, and STREAMS_NO_LIBRARY where a row fits but the library turns the picture down.
TEST_F(CodecNodes, SourcesNoRowServesAreRefused) {
    StreamsCodecAvidDnx dnx;
    ASSERT_EQ(STREAMS_OK, dnx.Open());
    StreamsCodecMainConcept dv;
    ASSERT_EQ(STREAMS_OK, dv.Open());
    StreamsCodecCineform cineform;
    ASSERT_EQ(STREAMS_OK, cineform.Open());
    const struct {
        const char* what;
        StreamsCodec* node;
        int width, height, fieldOrder;
        // The last two numbers are the pixel's width and height. 4:3 pixels spread 1440 stored
        // columns to the 1920 shown, which the DVCPRO HD row accepts.
        StreamsRect aspect;
        const char* target;
        int answer;
    } cases[] = {
        {"1080 upper first", &dnx, 1920, 1080, 2, {0, 0, 1, 1}, "AVdn", STREAMS_OK},
        {"1080 lower first", &dnx, 1920, 1080, 1, {0, 0, 1, 1}, "AVdn", STREAMS_NOT_SUPPORTED},
        {"1440 wide", &dnx, 1440, 1080, 2, {0, 0, 1, 1}, "AVdn", STREAMS_NOT_SUPPORTED},
        {"16:9 pixels", &dnx, 1920, 1080, 2, {0, 0, 16, 9}, "AVdn", STREAMS_NOT_SUPPORTED},
        {"720p", &dnx, 1280, 720, 0, {0, 0, 1, 1}, "AVdn", STREAMS_OK},
        {"DVCPRO HD at full width", &dv, 1920, 1080, 2, {0, 0, 1, 1}, "dvh5", STREAMS_NOT_SUPPORTED},
        {"DVCPRO HD at 1440", &dv, 1440, 1080, 2, {0, 0, 4, 3}, "dvh5", STREAMS_OK},
        {"DV25 at a PAL code", &dv, 720, 480, 1, {0, 0, 1, 1}, "dvcp", STREAMS_NOT_SUPPORTED},
        {"CineForm of a width libavcodec cannot take", &cineform, 100, 32, 0, {0, 0, 1, 1}, "CFHD",
         STREAMS_NO_LIBRARY},
        // libavcodec's CineForm encoder crashes or writes undecodable
        // samples at 486 lines: the library refuses them.
        {"CineForm of 486 lines", &cineform, 720, 486, 1, {0, 0, 1, 1}, "CFHD", STREAMS_NO_LIBRARY},
        {"CineForm of 1280 x 486", &cineform, 1280, 486, 1, {0, 0, 1, 1}, "CFHD", STREAMS_NO_LIBRARY},
        {"CineForm of 720 x 480", &cineform, 720, 480, 1, {0, 0, 1, 1}, "CFHD", STREAMS_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StreamsDataVideoImage source, target;
        Source(source, c.width, c.height, c.fieldOrder, c.aspect);
        target.SetType64(Image::PixelFormat, Code(c.target));
        EXPECT_EQ(c.answer, c.node->Do(&source, &target));
    }

    // Sources of a format the encoder does not take.
    StreamsDataVideoImage v210, target;
    // The format is changed after the fill, so the record keeps a "2vuy" picture's bytes under
    // another code, at a size and field order DNxHD has a row for.
    Source(v210, 1920, 1080, 2);
    v210.SetType64(Image::PixelFormat, StreamsFourccCode("v210"));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, cineform.Encode(&v210, &target));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, dnx.Encode(&v210, &target));
}

TEST_F(CodecNodes, DnxEncodeAnswersTheLibrarysRefusal) {
    StreamsCodecAvidDnx dnx;
    ASSERT_EQ(STREAMS_OK, dnx.Open());
    StreamsDataVideoImage source, target;
    Source(source, 1920, 1080, 2);
    // A picture that ends before its last row: the library refuses to read
    // past it, and the node says so.
    source.SetType64(Image::Size, 3840 * 1000);
    target.SetType64(Image::PixelFormat, StreamsFourccCode("AVdn"));
    // Size and field order match the 1080i row, so the refusal comes from the library and not from
    // the table. The stated size covers 1000 rows of 3840 bytes where the picture has 1080.
    EXPECT_EQ(STREAMS_NO_LIBRARY, dnx.Encode(&source, &target));
}

// The node is never opened: building and parsing a description need no codec library.
TEST_F(CodecNodes, DnxDescriptionBytes) {
    StreamsCodecAvidDnx dnx;
    // Without a buffer the call answers the size needed, so a caller can ask first and allocate
    // after.
    EXPECT_EQ(278, dnx.BuildDnxDescription(nullptr, 0, 0));
    // Longer than the description and filled with a marker, so that a byte written past the end,
    // or on a refused call, shows up.
    std::vector<uint8_t> d(300, 0xEE);
    EXPECT_EQ(0, dnx.BuildDnxDescription(d.data(), 277, 1)) << "too small";
    EXPECT_EQ(0xEE, d[0]);
    const struct {
        int row;
        // fieldHeight counts the lines of one field: 540 with two fields for 1080i, 1080 with one
        // for 1080p. progressive is 2 for the interlaced row and 1 for the others.
        uint32_t id, width, fieldHeight, fields, resolution, progressive;
    } rows[] = {{1, 1242, 1920, 540, 2, 4, 2}, {3, 1237, 1920, 1080, 1, 5, 1}, {5, 1252, 1280, 720, 1, 6, 1}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.row);
        ASSERT_EQ(278, dnx.BuildDnxDescription(d.data(), 278, r.row));
        uint32_t size = 0;
        // The leading size and the fields checked through Host32 are in the machine's byte order,
        // while the atoms further down are big-endian. Mixing the two readers up gives swapped
        // numbers on a little-endian machine.
        std::memcpy(&size, d.data(), 4);
        EXPECT_EQ(278u, size);
        EXPECT_EQ(StreamsFourccCode("AVdn"), Host32(&d[4]));
        // A length byte followed by that many characters; the two spaces after "DNxHD" are part of
        // the 16.
        EXPECT_EQ(16, d[50]);
        EXPECT_EQ("DNxHD  709 Codec", std::string(reinterpret_cast<const char*>(&d[51]), 16));
        EXPECT_EQ(921u, Host32(&d[28])) << "spatial quality";
        const struct {
            size_t at;
            const char* type;
            uint32_t size;
            uint32_t value;
        } atoms[] = {{112, "ACLR", 24, 1}, {136, "APRG", 24, r.progressive}, {160, "ARES", 114, r.id}};
        // The atoms lie end to end: 112 + 24 = 136, 136 + 24 = 160, and 160 + 114 = 274, four
        // bytes short of the end. The type appears twice, as the atom's own and again at the start
        // of its content, before the version text and the first value.
        for (const auto& a : atoms) {
            EXPECT_EQ(a.size, LoadBe32(&d[a.at])) << a.type;
            EXPECT_EQ(a.type, std::string(reinterpret_cast<const char*>(&d[a.at + 4]), 4));
            EXPECT_EQ(a.type, std::string(reinterpret_cast<const char*>(&d[a.at + 8]), 4));
            EXPECT_EQ("0001", std::string(reinterpret_cast<const char*>(&d[a.at + 12]), 4));
            EXPECT_EQ(a.value, LoadBe32(&d[a.at + 16])) << a.type;
        }
        // These follow the compression id inside the ARES atom, which begins at 160 and has its id
        // at 176.
        EXPECT_EQ(r.width, LoadBe32(&d[180]));
        EXPECT_EQ(r.fieldHeight, LoadBe32(&d[184]));
        EXPECT_EQ(r.fields, LoadBe32(&d[188]));
        EXPECT_EQ(r.resolution, LoadBe32(&d[196]));
        // Covers the rest of ARES and the four bytes after it. The buffer held 0xEE before the
        // first row, so the builder must write these zeros itself.
        for (size_t i = 200; i < 278; ++i) EXPECT_EQ(0, d[i]) << i;
        EXPECT_EQ(0xEE, d[278]) << "nothing past the description";

        StreamsCodecAvidDnx::Description found;
        dnx.ParseDnxDescription(d.data(), 278, &found);
        EXPECT_EQ(int32_t(r.id), found.compressionId);
        EXPECT_EQ(int32_t(r.width), found.width);
        // The parser gives the height of the whole frame, 540 * 2 = 1080 for the interlaced row,
        // and derives field order 2 from two fields and 0 from one.
        EXPECT_EQ(int32_t(r.fieldHeight * r.fields), found.height);
        EXPECT_EQ(r.fields == 2 ? 2 : 0, found.fieldOrder);
        EXPECT_TRUE(found.studioRange);
    }
    StreamsCodecAvidDnx::Description untouched;
    untouched.width = 7;
    // The bytes are still the valid description of the last row, so the length alone must make the
    // parser stop, and it must do so before it writes to the result.
    dnx.ParseDnxDescription(d.data(), 85, &untouched);
    EXPECT_EQ(7, untouched.width) << "85 bytes are not a description";
}

}  // namespace
