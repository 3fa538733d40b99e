// The test-pattern node: the list it publishes, its record operations, and
// the pictures it reads out. The bars are judged by libavcodec's v210
// decoder and the matte by libswscale; the image-primitives routines are
// reached through the recording stand-in library of the loader tests.
#include "convert/imagepattern.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "streams/records/datadevice.h"
#include "streams/records/dataframe.h"
#include "streams/dynlib/dynlib.h"
#include "streams/records/datascale.h"
#include "streams/records/datavideoimage.h"
#include "system/testpattern.h"
#include "tests/convert/support/pictures.h"

namespace {

using Image = StreamsDataVideoImage;
using Features = StreamsDataVideoImagePatternFeatures;

constexpr uint32_t kV210 = StreamsFourccCode("v210");
constexpr uint32_t kBgra = StreamsFourccCode("BGRA");
constexpr uint32_t k2vuy = StreamsFourccCode("2vuy");

// ---------------------------------------------------------------------------
// The image-primitives library: none, or the recording stand-in.

// A fresh empty folder in the build tree, removed with its contents.
class TempFolder {
public:
    // mkdtemp replaces the X characters in place and needs a writable, terminated buffer, which is
    // why the string is copied to a vector. If it fails, path() stays empty.
    TempFolder() {
        std::string pattern = std::string(MERROW_BINARY_DIR) + "/imagepattern-test-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data())) m_path = buffer.data();
    }
    ~TempFolder() {
        if (m_path.empty()) return;
        // FTW_DEPTH visits a folder's contents before the folder itself, so remove finds each
        // folder empty. FTW_PHYS does not follow symbolic links, so nothing they point to outside
        // the folder is deleted.
        nftw(
            m_path.c_str(), [](const char* path, const struct stat*, int, struct FTW*) { return remove(path); }, 8,
            FTW_DEPTH | FTW_PHYS);
    }
    // A copy would remove the same folder a second time, or while the other object still uses it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// Where the library loaders look for their libraries, for one scope.
class LibraryFolder {
public:
    // The destructor passes null and not the folder set before, so these scopes must not be
    // nested: leaving the inner one would drop the outer one's folder too. Declare it after the
    // TempFolder it points to, so that it ends before the folder is deleted.
    explicit LibraryFolder(const std::string& folder) { StreamsDynlib::SetProgramFolderForTesting(folder.c_str()); }
    ~LibraryFolder() { StreamsDynlib::SetProgramFolderForTesting(nullptr); }
    LibraryFolder(const LibraryFolder&) = delete;
    LibraryFolder& operator=(const LibraryFolder&) = delete;
};

// The recording stand-in under the image-primitives library's name (built
// with the loader tests, target streams_dynlib_testlibs).
const std::string kRecorderFolder = std::string(MERROW_BINARY_DIR) + "/tests/streams/testlibs/recorder";
// The name depends on the pointer size of the build: 8 bytes selects the "_64" library, other
// sizes the plain one.
std::string RecorderFile() {
    return kRecorderFolder + (sizeof(void*) == 8 ? "/libstreamsipp_64.so" : "/libstreamsipp.so");
}

// The test's own hold on the stand-in, to read what it was called with.
class Recorder {
public:
    // dlopen returns the already loaded library when the same file is opened again. This handle
    // and the node's therefore share one record, whichever of them loaded the file first. If
    // loading fails, both function pointers stay null and ok() is false.
    Recorder() : m_handle(dlopen(RecorderFile().c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (!m_handle) return;
        m_record = reinterpret_cast<const char* (*)()>(dlsym(m_handle, "recorderRecord"));
        m_clear = reinterpret_cast<void (*)()>(dlsym(m_handle, "recorderClear"));
    }
    ~Recorder() {
        // This gives up the test's own reference only. A node that still has the library open
        // keeps it loaded.
        if (m_handle) dlclose(m_handle);
    }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
    bool ok() const { return m_record && m_clear; }
    // The text belongs to the library, so it is copied before the record is cleared. Each call
    // thus returns what was recorded since the one before. Call it only once ok() has returned
    // true, as the pointers are not tested here.
    std::string Take() {
        const std::string text = m_record();
        m_clear();
        return text;
    }

private:
    void* m_handle;
    const char* (*m_record)() = nullptr;
    void (*m_clear)() = nullptr;
};

// This tests only that the file exists, so a test can be skipped when the target was not built. A
// file that is there but cannot be loaded is not skipped and fails at ok() or at the node's Open.
bool RecorderBuilt() { return access(RecorderFile().c_str(), F_OK) == 0; }
constexpr char kRecorderMissing[] = "the image-primitives stand-in is not built (target streams_dynlib_testlibs)";

// ---------------------------------------------------------------------------
// Requests and the published list.

void SetGeometry(StreamsImagePattern& node, int64_t width, int64_t height) {
    // The node keeps the geometry for later reads, so a test can change the request alone and stay
    // at the same size. Values are passed on unchecked, including the zero and oversized ones of
    // the refusal cases.
    StreamsDataMedia media;
    media.SetType64(StreamsDataMedia::Width, width);
    media.SetType64(StreamsDataMedia::Height, height);
    ASSERT_EQ(STREAMS_OK, node.Set(&media));
}

// A new record is built on every call, so nothing from an earlier request lingers: values not
// passed go back to 0 and the colour to its default. The last two matter for pattern 22, which
// derives its offset and slope from them.
void SetRequest(StreamsImagePattern& node, int id, const StreamsColor& colour = StreamsColor(), int64_t value4 = 0,
                int64_t value5 = 0) {
    StreamsDataPattern request;
    request.SetType64(StreamsDataPattern::PatternId, id);
    request.SetTypeColor(StreamsDataPattern::FirstColor, colour);
    request.SetType64(StreamsDataPattern::FirstValue, value4);
    request.SetType64(StreamsDataPattern::SecondValue, value5);
    ASSERT_EQ(STREAMS_OK, node.Set(&request));
}

// One entry of the published list in comparable form. A width and height of 0 stand for an entry
// that is not tied to a raster, as with the matte and the library's patterns.
struct Listed {
    uint32_t fourcc;
    int64_t id;
    std::string name;
    int64_t flags[5];
    int64_t width, height;

    // Comparing two vectors with EXPECT_EQ needs this operator. The flags go through std::equal
    // because built-in arrays would be compared by address.
    bool operator==(const Listed& o) const {
        return fourcc == o.fourcc && id == o.id && name == o.name && width == o.width && height == o.height &&
               std::equal(flags, flags + 5, o.flags);
    }
};

// GoogleTest prints list entries through this operator when a comparison fails; without it they
// would appear as raw bytes.
std::ostream& operator<<(std::ostream& out, const Listed& e) {
    char code[8];
    FourccToText(e.fourcc, code, sizeof code);
    out << code << " " << e.id << " \"" << e.name << "\" " << e.width << "x" << e.height << " flags";
    for (int64_t f : e.flags) out << " " << f;
    return out;
}

// The checks are EXPECT because ASSERT cannot be used in a function that returns a value. The
// count starts at -1, so if its query fails without setting it, the loop does not run and the list
// comes back empty.
std::vector<Listed> QueryList(StreamsImagePattern& node) {
    StreamsDataVideoImagePatternFeatures features;
    EXPECT_EQ(STREAMS_OK, node.Query(&features));
    int64_t count = -1;
    EXPECT_EQ(STREAMS_OK, features.QueryType64(Features::EntryCount, count));
    std::vector<Listed> list;
    for (int n = 0; n < count; ++n) {
        Listed e{};
        int64_t v = 0;
        EXPECT_EQ(STREAMS_OK, features.QueryType64N(Features::Code, v, n));
        e.fourcc = uint32_t(v);
        EXPECT_EQ(STREAMS_OK, features.QueryType64N(Features::Value, e.id, n));
        EXPECT_EQ(STREAMS_OK, features.QueryType64N(Features::Width, e.width, n));
        EXPECT_EQ(STREAMS_OK, features.QueryType64N(Features::Height, e.height, n));
        // The flags are addressed as Flag6 plus 0 to 4, so these five fields must stay consecutive
        // in the enumeration.
        for (int f = 0; f < 5; ++f) EXPECT_EQ(STREAMS_OK, features.QueryType64N(Features::Flag6 + f, e.flags[f], n));
        StreamsPath name;
        EXPECT_EQ(STREAMS_OK, features.QueryTypePathN(Features::Name, name, n));
        char text[64];
        // Names must fit in 64 bytes with their terminator. The longest one expected, "Color
        // Quadrant Border", has 21 characters.
        EXPECT_TRUE(name.Get(text, sizeof text));
        e.name = text;
        list.push_back(e);
    }
    return list;
}

struct Raster {
    int width, height;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Raster. It makes failures name the raster as 1920x1080 and not as bytes.
void PrintTo(const Raster& r, std::ostream* out) { *out << r.width << "x" << r.height; }
// The rasters the node offers its stored and synthetic pictures in, in the
// order of its list.
const Raster kListedRasters[] = {{1920, 1080}, {2048, 1080}, {1280, 720},  {720, 486},
                                 {720, 576},   {2048, 1556}, {3840, 2160}};

// The list the node must publish, in its order.
std::vector<Listed> ExpectedList(bool withLibrary) {
    // The position in this array is the pattern id, so the names cannot be reordered without
    // changing which id they are expected under.
    const char* const generated[16] = {"Color Bars 100", "Color Bars 75", "Ramp",         "Multi Burst",
                                       "Line Sweep",     "Check Field",   "FlatField",    "MultiPattern",
                                       "Black",          "White",         "Border",       "Linear Ramp",
                                       "Slant Ramp",     "Zone Plate",    "Color Quadrant", "Color Quadrant Border"};
    std::vector<Listed> list;
    list.push_back({kBgra, 16, "Solid Colored Matte", {0, 0, 1, 1, 0}, 0, 0});
    // The id is the outer loop: all seven rasters of one pattern come before the next pattern. The
    // comparison is by position, so the nesting matters.
    for (int id = 0; id < 16; ++id) {
        for (const Raster& r : kListedRasters) list.push_back({kV210, id, generated[id], {}, r.width, r.height});
    }
    // The library's two entries come last. "Ramp" then occurs both as id 2 and as id 22, so a name
    // alone does not identify a pattern.
    if (withLibrary) {
        list.push_back({kBgra, 21, "Jaehne", {}, 0, 0});
        list.push_back({kBgra, 22, "Ramp", {1, 1, 0, 0, 0}, 0, 0});
    }
    return list;
}

// ---------------------------------------------------------------------------
// The list.

TEST(PatternNodeList, WithoutTheLibraryOpenFailsAndListsTheOtherPatterns) {
    // An empty folder makes the load fail even on a machine where the library is installed.
    TempFolder empty;
    ASSERT_FALSE(empty.path().empty());
    LibraryFolder folder(empty.path());

    StreamsImagePattern node;
    EXPECT_TRUE(QueryList(node).empty());
    // Open reports the missing library and the node does not count as open, yet the call has
    // filled the list. Callers therefore cannot take this result to mean that the node has nothing
    // to offer.
    EXPECT_EQ(STREAMS_NO_LIBRARY, node.Open());
    EXPECT_FALSE(node.IsOpen());
    EXPECT_EQ(nullptr, node.GetIpp());

    const std::vector<Listed> list = QueryList(node);
    // One matte and 16 patterns at 7 rasters each: 1 + 16 x 7 = 113.
    ASSERT_EQ(113u, list.size());
    EXPECT_EQ(ExpectedList(false), list);

    StreamsDataMedia geometry;
    ASSERT_EQ(STREAMS_OK, node.Query(&geometry));
    EXPECT_EQ(1, geometry.GetType64(StreamsDataMedia::Flag16));

    // A second open writes the same list again.
    EXPECT_EQ(STREAMS_NO_LIBRARY, node.Open());
    EXPECT_EQ(ExpectedList(false), QueryList(node));
}

TEST(PatternNodeList, WithTheLibraryListsItsPatternsAndFollowsItAcrossOpens) {
    if (!RecorderBuilt()) GTEST_SKIP() << kRecorderMissing;
    // The node is declared outside the inner scope because it must outlive the first library
    // folder. That scope has to end before the second LibraryFolder is made, or its destructor
    // would undo the new setting.
    StreamsImagePattern node;
    {
        LibraryFolder folder(kRecorderFolder);
        EXPECT_EQ(STREAMS_OK, node.Open());
        EXPECT_TRUE(node.IsOpen());
        ASSERT_NE(nullptr, node.GetIpp());
        const std::vector<Listed> list = QueryList(node);
        // The 113 entries that need no library, and the library's two.
        ASSERT_EQ(115u, list.size());
        EXPECT_EQ(ExpectedList(true), list);

        EXPECT_EQ(STREAMS_OK, node.Close());
        EXPECT_FALSE(node.IsOpen());
        EXPECT_EQ(nullptr, node.GetIpp());
        // The library's entries remain listed although the node no longer holds it. The list is
        // brought up to date by the next Open, not by Close.
        EXPECT_EQ(ExpectedList(true), QueryList(node)) << "Close keeps the list";
    }
    // The library went away: the next open must not go on offering its
    // pictures.
    TempFolder empty;
    LibraryFolder folder(empty.path());
    EXPECT_EQ(STREAMS_NO_LIBRARY, node.Open());
    EXPECT_EQ(ExpectedList(false), QueryList(node));
}

// ---------------------------------------------------------------------------
// Records.

TEST(PatternNodeRecords, SetAndQueryCopyTheRequestAndTheGeometryAcrossOpens) {
    // Every field sent has a value of its own, and one is negative, so swapped fields or a lost
    // sign would show when the record is read back.
    StreamsImagePattern node;
    StreamsDataPattern request;
    request.SetType64(StreamsDataPattern::PatternId, 22);
    request.SetTypeColor(StreamsDataPattern::FirstColor, StreamsColor(255, 0, 0, kColorRgb8));
    request.SetTypeColor(StreamsDataPattern::SecondColor, StreamsColor(0, 0, 255, kColorRgb8));
    request.SetType64(StreamsDataPattern::FirstValue, 50);
    request.SetType64(StreamsDataPattern::SecondValue, -25);
    ASSERT_EQ(STREAMS_OK, node.Set(&request));
    StreamsDataMedia media;
    media.SetType64(StreamsDataMedia::Width, 720);
    media.SetType64(StreamsDataMedia::Height, 486);
    ASSERT_EQ(STREAMS_OK, node.Set(&media));

    // The results are ignored on purpose: the library may or may not be present here, and the
    // stored request and geometry must survive in both cases.
    node.Open();
    node.Close();
    node.Open();

    StreamsDataPattern got;
    ASSERT_EQ(STREAMS_OK, node.Query(&got));
    EXPECT_EQ(22, got.GetType64(StreamsDataPattern::PatternId));
    EXPECT_EQ(50, got.GetType64(StreamsDataPattern::FirstValue));
    EXPECT_EQ(-25, got.GetType64(StreamsDataPattern::SecondValue));
    double r = 0, g = 0, b = 0;
    got.GetColor(StreamsDataPattern::FirstColor).Get(&r, &g, &b, nullptr, kColorRgb8);
    EXPECT_EQ(255, r);
    EXPECT_EQ(0, g);
    got.GetColor(StreamsDataPattern::SecondColor).Get(&r, &g, &b, nullptr, kColorRgb8);
    EXPECT_EQ(255, b);

    StreamsDataMedia geometry;
    ASSERT_EQ(STREAMS_OK, node.Query(&geometry));
    EXPECT_EQ(720, geometry.GetType64(StreamsDataMedia::Width));
    EXPECT_EQ(486, geometry.GetType64(StreamsDataMedia::Height));
}

// Set and Query accept some record types and refuse the rest, and null must be refused like an
// unsuitable record, not dereferenced.
TEST(PatternNodeRecords, OtherRecordsAndOperationsAreNotSupported) {
    StreamsImagePattern node;
    StreamsDataScale scale;
    StreamsDataDevice device;
    StreamsDataVideoImage image;
    StreamsDataMedia media;
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, node.Set(&scale));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, node.Set(&image));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, node.Set(nullptr));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, node.Query(&device));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, node.Query(&image));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, node.Query(nullptr));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, node.Read(&media));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, node.Read(nullptr));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, node.Do(&image, &image));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, node.Write(&image));
    StreamsDataFrame frame;
    // The frame is given a video image first, so that its refusal cannot be put down to the frame
    // being empty.
    ASSERT_EQ(STREAMS_OK, frame.AddData(&image, true));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, node.Write(&frame));
}

// ---------------------------------------------------------------------------
// Reading pictures.

// The node's picture must be the generator's frame, whole, at the row bytes
// of the format table.
void ExpectGenerated(StreamsDataVideoImage& image, int id, int width, int height) {
    // The row bytes are worked out from the format table and not taken from the image, so a wrong
    // row step in the node cannot confirm itself.
    const int64_t rowBytes = StreamsFourcc(kV210).GetRowBytes(width);
    EXPECT_EQ(kV210, image.GetType64(Image::PixelFormat));
    EXPECT_EQ(width, image.GetType64(Image::Width));
    EXPECT_EQ(height, image.GetType64(Image::Height));
    EXPECT_EQ(rowBytes, image.GetType64(Image::RowBytes));
    // This is an ASSERT because the comparison below reads rowBytes x height bytes from the
    // picture; going on with a smaller one would read past its end.
    ASSERT_EQ(rowBytes * height, image.GetType64(Image::Size));
    // A new generator for each check gives a reference frame that no earlier picture can have
    // influenced.
    QOVTestPatternGen generator;
    std::vector<uint8_t> frame;
    ASSERT_TRUE(generator.DrawPattern(uint32_t(id), uint32_t(width), uint32_t(height), 1, frame));
    ASSERT_EQ(size_t(rowBytes * height), frame.size());
    const Difference d = LargestDifference(frame.data(), image.GetPicture(), frame.size());
    EXPECT_EQ(0, d.largest) << "first difference in line " << d.at / rowBytes;
}

// One generated pattern (the parameter) at every size the list offers it
// in, one after another into the same record (growing and shrinking).
class PatternNodeGenerated : public ::testing::TestWithParam<int> {};

// The rasters come from the node's own list, which is empty until Open has been called. Open's
// result is not checked, since these patterns are listed without the library as well.
TEST_P(PatternNodeGenerated, DrawsTheGeneratorsPictureAtEveryListedRaster) {
    const int id = GetParam();
    StreamsImagePattern node;
    node.Open();
    std::vector<Raster> rasters;
    for (const Listed& e : QueryList(node)) {
        if (e.id == id) rasters.push_back({int(e.width), int(e.height)});
    }
    // Without this check an empty list would let the test pass without reading a single picture.
    ASSERT_EQ(7u, rasters.size());

    SetRequest(node, id);
    StreamsDataVideoImage image;
    for (const Raster& r : rasters) {
        SCOPED_TRACE(::testing::Message() << "pattern " << id << " at " << r.width << "x" << r.height);
        SetGeometry(node, r.width, r.height);
        ASSERT_EQ(STREAMS_OK, node.Read(&image));
        ExpectGenerated(image, id, r.width, r.height);
    }
}

TEST_P(PatternNodeGenerated, SyntheticPatternsDrawAtAnySizeStoredOnesOnlyAtTheirRasters) {
    const int id = GetParam();
    // Ids 0 to 7 exist only as stored pictures for the listed rasters; ids 8 to 15 are computed
    // for whatever size is asked.
    const bool stored = id <= 7;
    // The node is never opened here: these patterns can be read without Open, which matters only
    // for the list and the library.
    StreamsImagePattern node;
    SetRequest(node, id);
    // None of the widths is a multiple of the six pixels in a "v210" group, so each row ends in a
    // partial group; 1366, for example, is 227 groups and 4 pixels.
    for (const Raster r : {Raster{1, 1}, Raster{7, 3}, Raster{1366, 768}}) {
        SCOPED_TRACE(::testing::Message() << "pattern " << id << " at " << r.width << "x" << r.height);
        SetGeometry(node, r.width, r.height);
        StreamsDataVideoImage image;
        if (stored) {
            EXPECT_EQ(STREAMS_NOT_SUPPORTED, node.Read(&image));
        } else {
            ASSERT_EQ(STREAMS_OK, node.Read(&image));
            ExpectGenerated(image, id, r.width, r.height);
        }
    }
}

// The end of Range is excluded, so this runs ids 0 to 15. The matte, id 16, has its own test.
INSTANTIATE_TEST_SUITE_P(Patterns, PatternNodeGenerated, ::testing::Range(0, 16));

// The quadrants leave the last line of an odd height undrawn: it must read
// as it does from a fresh generator, not as the node's previous picture.
TEST(PatternNodeRead, AnUndrawnLineNeverCarriesAnEarlierPicture) {
    // Node, record and raster stay the same for both reads, so no change of size can hide old
    // content by forcing a new picture. The height of 5 is odd, which leaves the last line undrawn
    // by pattern 14.
    StreamsImagePattern node;
    SetGeometry(node, 12, 5);
    StreamsDataVideoImage image;
    SetRequest(node, 9);
    ASSERT_EQ(STREAMS_OK, node.Read(&image));
    SetRequest(node, 14);
    ASSERT_EQ(STREAMS_OK, node.Read(&image));
    ExpectGenerated(image, 14, 12, 5);
}

// Levels are 10-bit video codes: luma runs from 64 to 940, and chroma from 64 to 960 around a
// neutral 512.
struct BarLevel {
    int y, cb, cr;
};
// SMPTE RP 219 (HD) and BT.601 (SD) plateaus: white, yellow, cyan, green,
// magenta, red, blue, black.
const BarLevel kBars100Hd[8] = {{940, 512, 512}, {877, 64, 553},  {754, 615, 64},  {690, 167, 105},
                                {314, 857, 919}, {250, 409, 960}, {127, 960, 471}, {64, 512, 512}};
// SD and HD differ because their luma weights do. Yellow is everything but blue: 64 + 876 x (1 -
// 0.114) = 840 with the BT.601 weight, but 64 + 876 x (1 - 0.0722) = 877 with the HD one.
const BarLevel kBars100Sd[8] = {{940, 512, 512}, {840, 64, 585},  {678, 663, 64},  {578, 215, 137},
                                {426, 809, 887}, {326, 361, 960}, {164, 960, 439}, {64, 512, 512}};
// The six coloured bars are three quarters of the way from black or neutral to their full level:
// yellow's luma is 64 + 0.75 x (877 - 64) = 674 and its Cb is 512 - 0.75 x 448 = 176. White stays
// at the full 940.
const BarLevel kBars75Hd[8] = {{940, 512, 512}, {674, 176, 543}, {581, 589, 176}, {534, 253, 207},
                               {251, 771, 817}, {204, 435, 848}, {111, 848, 481}, {64, 512, 512}};
const BarLevel kBars75Sd[8] = {{940, 512, 512}, {646, 176, 567}, {525, 625, 176}, {450, 289, 231},
                               {335, 735, 793}, {260, 399, 848}, {139, 848, 457}, {64, 512, 512}};

// The whole picture the node reads, decoded by libavcodec with the row
// bytes it derives from the width, shows the bars' plateaus at every listed
// raster (the parameter).
class PatternNodeBars : public ::testing::TestWithParam<Raster> {};

TEST_P(PatternNodeBars, LibavcodecDecodesThePlateaus) {
    const Raster r = GetParam();
    StreamsImagePattern node;
    StreamsDataVideoImage image;
    SetGeometry(node, r.width, r.height);
    for (int id : {0, 1}) {
        SCOPED_TRACE(::testing::Message() << "pattern " << id << " at " << r.width << "x" << r.height);
        SetRequest(node, id);
        ASSERT_EQ(STREAMS_OK, node.Read(&image));
        Planar10 planes;
        ASSERT_TRUE(DecodeV210(image.GetPicture(), image.GetType64(Image::Size), r.width, r.height, &planes));
        // The line count decides the colour standard: the 486- and 576-line rasters use the SD
        // tables, all the others the HD ones.
        const bool hd = r.height >= 720;
        const BarLevel* bars = id == 0 ? (hd ? kBars100Hd : kBars100Sd) : (hd ? kBars75Hd : kBars75Sd);
        // An eighth of the stored line: 1920 pixels on the 2048-wide rasters,
        // doubled on 3840.
        const int barWidth = (r.width == 2048 ? 1920 : r.width) / 8;
        // In 4:2:2 two neighbouring pixels share one chroma sample, so the chroma planes have half
        // the width and are indexed with x / 2.
        const int cw = (r.width + 1) / 2;
        // A wrong row step shifts each line further than the last, so it may not show at the top
        // but does in the middle or at the bottom.
        for (int line : {0, r.height / 2, r.height - 1}) {
            for (int k = 0; k < 8; ++k) {
                // The sample is taken at the middle of a bar, clear of the transitions between
                // colours. At width 720 a bar is 90 pixels wide, so the samples lie at 45, 135 and
                // so on up to 675.
                const int x = k * barWidth + barWidth / 2;
                EXPECT_EQ(bars[k].y, planes.y[size_t(line) * r.width + x]) << "bar " << k << " line " << line;
                EXPECT_EQ(bars[k].cb, planes.cb[size_t(line) * cw + x / 2]) << "bar " << k << " line " << line;
                EXPECT_EQ(bars[k].cr, planes.cr[size_t(line) * cw + x / 2]) << "bar " << k << " line " << line;
            }
        }
    }
}

// The third argument puts the raster in the test's name. Otherwise the instances would be called 0
// to 6 after their position in the array.
INSTANTIATE_TEST_SUITE_P(ListedRasters, PatternNodeBars, ::testing::ValuesIn(kListedRasters),
                         [](const ::testing::TestParamInfo<Raster>& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

// The matte, colour 2 of the request, judged by libswscale reading the
// picture as BGRA.
TEST(PatternNodeMatte, FillsThePictureWithColourTwo) {
    struct Case {
        StreamsColor colour;
        bool setRequest;  // false: the fresh node's request (the matte, opaque black)
        int width, height;
        uint8_t r, g, b;
    };
    // The second colour has three different components, so exchanged channels cannot go unnoticed
    // as they would with white. The 1x1 and 37x5 sizes try the smallest picture and an odd width.
    const Case cases[] = {
        {StreamsColor(255, 0, 0, kColorRgb8), true, 720, 486, 255, 0, 0},
        {StreamsColor(16, 128, 250, kColorRgb8), true, 1920, 1080, 16, 128, 250},
        {StreamsColor(255, 255, 255, kColorRgb8), true, 1, 1, 255, 255, 255},
        {StreamsColor(), false, 37, 5, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " colour " << int(c.r) << " "
                                          << int(c.g) << " " << int(c.b));
        // Each case needs a new node, because the last one relies on a request that was never set.
        StreamsImagePattern node;
        if (c.setRequest) SetRequest(node, 16, c.colour);
        SetGeometry(node, c.width, c.height);
        StreamsDataVideoImage image;
        ASSERT_EQ(STREAMS_OK, node.Read(&image));
        EXPECT_EQ(kBgra, image.GetType64(Image::PixelFormat));
        EXPECT_EQ(c.width, image.GetType64(Image::Width));
        EXPECT_EQ(c.height, image.GetType64(Image::Height));
        // The rows are expected without padding. These two checks stop the test before the copy
        // below could read beyond a picture that is too small.
        ASSERT_EQ(4 * c.width, image.GetType64(Image::RowBytes));
        ASSERT_EQ(4 * c.width * c.height, image.GetType64(Image::Size));

        Picture bgra = MakePicture("BGRA", c.width, c.height);
        std::memcpy(bgra.bytes.data(), image.GetPicture(), bgra.bytes.size());
        Picture rgb;
        rgb.width = c.width;
        rgb.height = c.height;
        rgb.rowBytes = 3 * c.width;
        // The fill value 0x55 is 85, which is no component of the colours above. Pixels that
        // swscale failed to write are therefore counted as wrong.
        rgb.bytes.assign(size_t(rgb.rowBytes * c.height), 0x55);
        ASSERT_TRUE(SwscalePacked(AV_PIX_FMT_BGRA, bgra, AV_PIX_FMT_RGB24, rgb));
        size_t wrong = 0;
        for (size_t i = 0; i < rgb.bytes.size(); i += 3) {
            // Mismatches are added up and reported once, not as one failure for each of up to two
            // million pixels.
            wrong += rgb.bytes[i] != c.r || rgb.bytes[i + 1] != c.g || rgb.bytes[i + 2] != c.b;
        }
        EXPECT_EQ(0u, wrong) << "pixels not of the colour";
        // Written opaque.
        for (size_t i = 3; i < bgra.bytes.size(); i += 4) ASSERT_EQ(255, bgra.bytes[i]) << "pixel " << i / 4;
    }
}

// What the node refuses, and what it leaves of the record it was given. The
// record starts as a small "2vuy" picture of known bytes.
TEST(PatternNodeRead, RefusesWhatItCannotDrawAndNeverWritesPastThePicture) {
    // The expected format shows how far Read got. An unknown id leaves the record at "2vuy", while
    // a known one has its format written before geometry, library or size lead to a refusal.
    struct Case {
        int id;
        int64_t width, height;
        int result;
        uint32_t fourcc;   // of the record afterwards
        bool keepsPicture;  // the picture is left as it was
    };
    // This is the largest signed 32-bit number, so 4 bytes per pixel already overflow 32 bits
    // within one row. The 1920x200000 case differs: 5120 x 200000 = 1,024,000,000 bytes would
    // still fit, so it must be turned down by a size limit and not by an overflow check.
    const int64_t kMaxInt = 2147483647;
    const Case cases[] = {
        {17, 720, 486, STREAMS_NOT_SUPPORTED, k2vuy, true},
        {-1, 720, 486, STREAMS_NOT_SUPPORTED, k2vuy, true},
        {20, 720, 486, STREAMS_NOT_SUPPORTED, k2vuy, true},
        {23, 720, 486, STREAMS_NOT_SUPPORTED, k2vuy, true},
        // The library's pictures without the library.
        {21, 720, 486, STREAMS_NOT_SUPPORTED, kBgra, true},
        {22, 720, 486, STREAMS_NOT_SUPPORTED, kBgra, true},
        // No geometry, or half of one.
        {16, 0, 0, STREAMS_NOT_SUPPORTED, kBgra, true},
        {8, 1920, 0, STREAMS_NOT_SUPPORTED, kV210, true},
        {8, 0, 1080, STREAMS_NOT_SUPPORTED, kV210, true},
        // Pictures larger than a video image holds.
        {16, 100000, 100000, STREAMS_NO_ROOM, kBgra, true},
        {9, 1920, 200000, STREAMS_NO_ROOM, kV210, true},
        {8, kMaxInt, 1, STREAMS_NO_ROOM, kV210, true},
        {16, kMaxInt, kMaxInt, STREAMS_NO_ROOM, kBgra, true},
        {13, 1, kMaxInt, STREAMS_NO_ROOM, kV210, true},
        // A stored picture on a raster it does not exist for: the record was
        // sized for it before the generator refused.
        {0, 1024, 768, STREAMS_NOT_SUPPORTED, kV210, false},
        {7, 4096, 1080, STREAMS_NOT_SUPPORTED, kV210, false},
    };
    // With an empty library folder, ids 21 and 22 meet a node without the library on every
    // machine. Open fails here by design, so its result is not checked.
    TempFolder empty;
    LibraryFolder folder(empty.path());
    StreamsImagePattern node;
    node.Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "pattern " << c.id << " at " << c.width << "x" << c.height);
        // The record is rebuilt for each case, since even a refused read may have changed its
        // format or size.
        StreamsDataVideoImage image;
        image.SetType64(Image::PixelFormat, k2vuy);
        image.SetType64(Image::Width, 8);
        image.SetType64(Image::Height, 2);
        image.SetType64(Image::RowBytes, 16);
        // The size is 16 bytes per row x 2 rows = 32. It must have been accepted before GetPicture
        // can be filled with that many bytes.
        ASSERT_EQ(STREAMS_OK, image.SetType64(Image::Size, 32));
        std::memset(image.GetPicture(), 0xAB, 32);

        SetRequest(node, c.id);
        SetGeometry(node, c.width, c.height);
        EXPECT_EQ(c.result, node.Read(&image));
        EXPECT_EQ(c.fourcc, image.GetType64(Image::PixelFormat));
        // For the stored patterns on foreign rasters the record has already been resized, so only
        // the result and the format can be checked there.
        if (c.keepsPicture) {
            EXPECT_EQ(32, image.GetType64(Image::Size));
            EXPECT_EQ(8, image.GetType64(Image::Width));
            EXPECT_EQ(16, image.GetType64(Image::RowBytes));
            const std::vector<uint8_t> before(32, 0xAB);
            EXPECT_EQ(0, std::memcmp(before.data(), image.GetPicture(), 32));
        }
    }
}

// ---------------------------------------------------------------------------
// The library's pictures, through the recording stand-in.

std::string Pointer(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

TEST(PatternNodeLibrary, HandsTheRoutinesThePictureAndTheRequest) {
    if (!RecorderBuilt()) GTEST_SKIP() << kRecorderMissing;
    // The test opens the library itself before the node does and holds it to the end, so the
    // record can still be read after the node has closed.
    Recorder recorder;
    ASSERT_TRUE(recorder.ok());
    LibraryFolder folder(kRecorderFolder);
    StreamsImagePattern node;
    ASSERT_EQ(STREAMS_OK, node.Open());
    recorder.Take();

    StreamsDataVideoImage image;
    SetRequest(node, 21);
    SetGeometry(node, 64, 48);
    EXPECT_EQ(STREAMS_OK, node.Read(&image));
    EXPECT_EQ(kBgra, image.GetType64(Image::PixelFormat));
    EXPECT_EQ(256, image.GetType64(Image::RowBytes));
    EXPECT_EQ(256 * 48, image.GetType64(Image::Size));
    // The routine must get the record's own picture, so it draws in place and not into a buffer
    // copied afterwards. The step is 64 pixels x 4 bytes = 256. Matching the whole text also
    // proves that there was just one call.
    EXPECT_EQ("ImageJaehne_8u_AC4R " + Pointer(image.GetPicture()) + " 256 64x48\n", recorder.Take());

    // The stand-in's ramp answers an IPP error status, which the node
    // reports as the library's failure. The offset is value 4 percent of the
    // width in whole pixels, the slope value 5 / 100.
    struct Case {
        int64_t value4, value5;
        int width, height;
        std::string offsetAndSlope;
    };
    // The first case gives 1920 x 50 / 100 = 960 and 25 / 100 = 0.25. In the second, 1 percent of
    // 150 is 1.5, and the fraction is dropped to give 1. The third shows that both values may be
    // negative.
    const Case cases[] = {
        {50, 25, 1920, 4, "960 0.25"},
        {1, 10, 150, 2, "1 0.1"},
        {-20, -50, 100, 1, "-20 -0.5"},
    };
    for (const Case& c : cases) {
        SetRequest(node, 22, StreamsColor(), c.value4, c.value5);
        SetGeometry(node, c.width, c.height);
        // The format and the picture's address are checked although the read fails, because the
        // record is prepared before the routine is called.
        EXPECT_EQ(STREAMS_NO_LIBRARY, node.Read(&image));
        EXPECT_EQ(kBgra, image.GetType64(Image::PixelFormat));
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        EXPECT_EQ("ImageRamp_8u_AC4R " + Pointer(image.GetPicture()) + " " + std::to_string(4 * c.width) + " " +
                      size + " " + c.offsetAndSlope + " 0\n",
                  recorder.Take());
    }

    // Closed, the node holds no library and refuses its pictures.
    node.Close();
    SetRequest(node, 21);
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, node.Read(&image));
    // An empty record shows that the node refused before calling any routine, and did not merely
    // report a failure afterwards.
    EXPECT_EQ("", recorder.Take());
}

}  // namespace
