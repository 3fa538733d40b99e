// Broken input for the codec nodes: empty, cut and random frames, frames
// that do not fit their size, descriptions with broken atoms. Every one is
// answered with an error code; under AddressSanitizer none reads or writes
// a byte it should not.
#include "convert/codecs/streamscodecaviddnx.h"
#include "convert/codecs/streamscodeccineform.h"
#include "convert/codecs/streamscodecmainconcept.h"
#include "streams/records/datavideoimage.h"
#include "streams/values/fourcc.h"
#include "system/byteorder.h"
#include "tests/convert/support/codecsupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Image = StreamsDataVideoImage;
using namespace codectest;

// The generator has a fixed seed, so a given size and seed give the same bytes on each run and a
// failure can be repeated. Each byte is the low eight bits of one 32-bit draw.
std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) b = uint8_t(random());
    return bytes;
}

// A compressed source record: bytes exactly as given (the record's block
// is sized to them), the format, size and field order, and side data.
void Compressed(StreamsDataVideoImage& image, const std::vector<uint8_t>& bytes, uint32_t code, int width, int height,
                int fieldOrder, const std::vector<uint8_t>& side = {}) {
    // The sizes are set before the matching pointers are asked for, because the copies below write
    // straight into the record's blocks and need them at full length. Width, height and field
    // order are only what the record claims; nothing here checks them against the bytes.
    image.SetType64(Image::PixelFormat, code);
    image.SetType64(Image::Width, width);
    image.SetType64(Image::Height, height);
    image.SetType64(Image::FieldOrder, fieldOrder);
    image.SetType64(Image::Size, int64_t(bytes.size()));
    // An empty vector may return a null data pointer, and memcpy must not be given one even for a
    // length of zero. The empty cases therefore leave the picture at size 0 and copy nothing.
    if (!bytes.empty()) std::memcpy(image.GetPicture(), bytes.data(), bytes.size());
    image.SetType64(Image::SideDataSize, int64_t(side.size()));
    if (!side.empty()) std::memcpy(reinterpret_cast<void*>(image.GetTypePointer(Image::SideData)), side.data(), side.size());
}

// One good frame of each codec, encoded once for the suite.
struct GoodFrames {
    std::vector<uint8_t> dnx1080i, dnx720p, cineform, dv25;
    std::vector<uint8_t> dnxDescription;
};

// The three nodes and the good frames are static, so both tests and all their cases share them. A
// case must not change the frames; the helpers that cut or patch work on copies.
class CodecsBroken : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        UseBuiltLibraries();
        s_dnx = new StreamsCodecAvidDnx;
        s_cineform = new StreamsCodecCineform;
        s_dv = new StreamsCodecMainConcept;
        // A fatal assertion returns from this function at once, so a node that fails to open
        // leaves s_good null. TearDownTestSuite still works then, as delete accepts null.
        ASSERT_EQ(STREAMS_OK, s_dnx->Open());
        ASSERT_EQ(STREAMS_OK, s_cineform->Open());
        ASSERT_EQ(STREAMS_OK, s_dv->Open());
        s_good = new GoodFrames;
        // Only this call asks for the side data. The description of this 1920 x 1080 frame is the
        // base for all the broken descriptions, and it is also paired with the 720p frame to make
        // a mismatch.
        s_good->dnx1080i = Encode(*s_dnx, 1920, 1080, 2, "AVdn", &s_good->dnxDescription);
        s_good->dnx720p = Encode(*s_dnx, 1280, 720, 0, "AVdn");
        s_good->cineform = Encode(*s_cineform, 1280, 720, 0, "CFHD");
        s_good->dv25 = Encode(*s_dv, 720, 480, 1, "dvc ");
    }
    static void TearDownTestSuite() {
        delete s_dnx;
        delete s_cineform;
        delete s_dv;
        delete s_good;
        UseLibraryFolder("");
    }

    // Encodes one test frame to the given code and returns a copy of the bytes, since the target
    // record dies with this call. The array reference takes only literals of exactly four
    // characters plus the terminator, so the space in "dvc " cannot be forgotten. The status check
    // is an EXPECT because a fatal assertion cannot be used in a function that returns a value.
    static std::vector<uint8_t> Encode(StreamsCodec& node, int width, int height, int fieldOrder,
                                       const char (&code)[5], std::vector<uint8_t>* side = nullptr) {
        StreamsDataVideoImage source, target;
        FillImage(source, TestFrames(width, height, 1)[0], fieldOrder, 0);
        target.SetType64(Image::PixelFormat, StreamsFourccCode(code));
        EXPECT_EQ(STREAMS_OK, node.Do(&source, &target)) << code;
        const uint8_t* p = target.GetPicture();
        if (side) {
            const auto* s = reinterpret_cast<const uint8_t*>(target.GetTypePointer(Image::SideData));
            side->assign(s, s + target.GetType64(Image::SideDataSize));
        }
        return std::vector<uint8_t>(p, p + target.GetPictureSize());
    }

    static StreamsCodecAvidDnx* s_dnx;
    static StreamsCodecCineform* s_cineform;
    static StreamsCodecMainConcept* s_dv;
    static GoodFrames* s_good;
};

StreamsCodecAvidDnx* CodecsBroken::s_dnx = nullptr;
StreamsCodecCineform* CodecsBroken::s_cineform = nullptr;
StreamsCodecMainConcept* CodecsBroken::s_dv = nullptr;
GoodFrames* CodecsBroken::s_good = nullptr;

// Keeps the first bytes of a frame. A count beyond the end is clamped, so it gives the whole frame
// back instead of running past it.
std::vector<uint8_t> Cut(const std::vector<uint8_t>& bytes, size_t keep) {
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(std::min(keep, bytes.size())));
}

// The description with one atom put after the image description's header
// in place of DNxHD's own.
std::vector<uint8_t> DescriptionWithAtom(const std::vector<uint8_t>& description, uint32_t size, const char* type,
                                         size_t bytes) {
    // The atom's claimed size and the room it really gets are separate arguments, which is how the
    // lies are built: size 114 with 40 bytes gives a block of 126 bytes whose atom claims to run
    // to byte 200. The description passed in must hold at least 86 bytes.
    std::vector<uint8_t> d(description.begin(), description.begin() + 86);
    d.resize(86 + bytes, 0);
    // The size field fills bytes 86 to 89 and the type bytes 90 to 93, so each is written only if
    // the block has room for it. What follows stays zero from the resize.
    if (bytes >= 4) StoreBe32(&d[86], size);
    if (bytes >= 8) std::memcpy(&d[90], type, 4);
    return d;
}

// The CineForm sample with its width and height tags set to claim.
std::vector<uint8_t> ClaimingSize(std::vector<uint8_t> sample, uint16_t width, uint16_t height) {
    // The sample comes in by value, so the shared good frame is untouched. It is walked as
    // big-endian pairs of a 16-bit tag and a 16-bit value, at most 128 pairs in the first 512
    // bytes, stopping once two values are replaced.
    int patched = 0;
    for (size_t i = 0; i + 4 <= sample.size() && i < 512 && patched < 2; i += 4) {
        const uint16_t tag = uint16_t(LoadBe16(&sample[i]));
        if (tag == 20) StoreBe16(&sample[i + 2], width), ++patched;
        if (tag == 21) StoreBe16(&sample[i + 2], height), ++patched;
    }
    // Without this check a sample whose tags were not found would go on unpatched, and the case
    // would no longer test a false size.
    EXPECT_EQ(2, patched) << "the sample's width and height tags";
    return sample;
}

// Each row is one source record and the exact code expected for it. The code depends on the node
// as well as the damage: empty input gives STREAMS_NOT_SUPPORTED from all three, while other
// broken input gives STREAMS_BAD_DATA from DNxHD, STREAMS_NO_LIBRARY from CineForm and
// STREAMS_NOT_SUPPORTED from DV.
TEST_F(CodecsBroken, EveryBrokenInputIsAnsweredWithAnError) {
    const GoodFrames& g = *s_good;
    const uint32_t kAVdn = StreamsFourccCode("AVdn"), kCFHD = StreamsFourccCode("CFHD"),
                   kDvc = StreamsFourccCode("dvc ");
    const struct {
        const char* what;
        StreamsCodec* node;
        std::vector<uint8_t> bytes;
        uint32_t code;
        // What the record states, which may contradict the frame: one row passes the 1280 x 720
        // DNxHD frame as 1920 x 1080.
        int width, height, fieldOrder;
        std::vector<uint8_t> side;
        int answer;
    } cases[] = {
        {"DNxHD empty", s_dnx, {}, kAVdn, 1920, 1080, 2, {}, STREAMS_NOT_SUPPORTED},
        {"DNxHD cut", s_dnx, Cut(g.dnx1080i, 300000), kAVdn, 1920, 1080, 2, {}, STREAMS_BAD_DATA},
        {"DNxHD header only", s_dnx, Cut(g.dnx1080i, 0x280), kAVdn, 1920, 1080, 2, {}, STREAMS_BAD_DATA},
        {"DNxHD random", s_dnx, RandomBytes(606208, 1), kAVdn, 1920, 1080, 2, {}, STREAMS_BAD_DATA},
        {"DNxHD 720p frame as 1080", s_dnx, g.dnx720p, kAVdn, 1920, 1080, 2, {}, STREAMS_BAD_DATA},
        {"DNxHD 1080 frame as 720p", s_dnx, g.dnx1080i, kAVdn, 1280, 720, 0, {}, STREAMS_BAD_DATA},
        {"DNxHD 720p frame described as 1080i", s_dnx, g.dnx720p, kAVdn, 1280, 720, 0, g.dnxDescription,
         STREAMS_BAD_DATA},
        {"DNxHD atom size 0", s_dnx, Cut(g.dnx1080i, 1000), kAVdn, 1920, 1080, 2,
         DescriptionWithAtom(g.dnxDescription, 0, "ARES", 120), STREAMS_BAD_DATA},
        {"DNxHD atom size 1", s_dnx, Cut(g.dnx1080i, 1000), kAVdn, 1920, 1080, 2,
         DescriptionWithAtom(g.dnxDescription, 1, "ARES", 120), STREAMS_BAD_DATA},
        {"DNxHD atom size 7", s_dnx, Cut(g.dnx1080i, 1000), kAVdn, 1920, 1080, 2,
         DescriptionWithAtom(g.dnxDescription, 7, "ARES", 120), STREAMS_BAD_DATA},
        {"DNxHD atom size 0xFFFFFFFF", s_dnx, Cut(g.dnx1080i, 1000), kAVdn, 1920, 1080, 2,
         DescriptionWithAtom(g.dnxDescription, 0xFFFFFFFF, "ARES", 120), STREAMS_BAD_DATA},
        {"DNxHD 12-byte ARES", s_dnx, Cut(g.dnx1080i, 1000), kAVdn, 1920, 1080, 2,
         DescriptionWithAtom(g.dnxDescription, 12, "ARES", 12), STREAMS_BAD_DATA},
        {"CineForm empty", s_cineform, {}, kCFHD, 1280, 720, 0, {}, STREAMS_NOT_SUPPORTED},
        {"CineForm cut", s_cineform, Cut(g.cineform, g.cineform.size() / 2), kCFHD, 1280, 720, 0, {},
         STREAMS_NO_LIBRARY},
        {"CineForm random", s_cineform, RandomBytes(100000, 2), kCFHD, 1280, 720, 0, {}, STREAMS_NO_LIBRARY},
        {"CineForm claiming 16384 x 16384", s_cineform, ClaimingSize(g.cineform, 16384, 16384), kCFHD, 1280, 720, 0,
         {}, STREAMS_NO_LIBRARY},
        {"CineForm of another size than the source's", s_cineform, g.cineform, kCFHD, 1920, 1080, 0, {},
         STREAMS_NO_LIBRARY},
        {"DV empty", s_dv, {}, kDvc, 720, 480, 1, {}, STREAMS_NOT_SUPPORTED},
        {"DV cut in half", s_dv, Cut(g.dv25, 60000), kDvc, 720, 480, 1, {}, STREAMS_NOT_SUPPORTED},
        {"DV cut by a byte", s_dv, Cut(g.dv25, 119999), kDvc, 720, 480, 1, {}, STREAMS_NOT_SUPPORTED},
        {"DV header only", s_dv, Cut(g.dv25, 480), kDvc, 720, 480, 1, {}, STREAMS_NOT_SUPPORTED},
        {"DV random", s_dv, RandomBytes(120000, 3), kDvc, 720, 480, 1, {}, STREAMS_NOT_SUPPORTED},
        {"DV frame of another size than the source's", s_dv, g.dv25, kDvc, 720, 576, 1, {}, STREAMS_NOT_SUPPORTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StreamsDataVideoImage source, target;
        Compressed(source, c.bytes, c.code, c.width, c.height, c.fieldOrder, c.side);
        // An uncompressed target format is what makes the call a decode.
        target.SetType64(Image::PixelFormat, StreamsFourccCode("2vuy"));
        EXPECT_EQ(c.answer, c.node->Do(&source, &target));
    }

    // The good frames themselves decode: the failures above are the
    // input's.
    const struct {
        StreamsCodec* node;
        const std::vector<uint8_t>* bytes;
        uint32_t code;
        int width, height, fieldOrder;
    } good[] = {{s_dnx, &g.dnx1080i, kAVdn, 1920, 1080, 2}, {s_cineform, &g.cineform, kCFHD, 1280, 720, 0},
                {s_dv, &g.dv25, kDvc, 720, 480, 1}};
    // These are the same node objects that have just refused every broken input, so success here
    // also shows that a failed call leaves a node usable. The DNxHD frame is given without its
    // description and must still decode.
    for (const auto& c : good) {
        StreamsDataVideoImage source, target;
        Compressed(source, *c.bytes, c.code, c.width, c.height, c.fieldOrder);
        target.SetType64(Image::PixelFormat, StreamsFourccCode("2vuy"));
        EXPECT_EQ(STREAMS_OK, c.node->Do(&source, &target));
    }
}

TEST_F(CodecsBroken, BrokenAtomsAreNotReadPastTheirEnd) {
    // Parsed from blocks of exactly their length, so AddressSanitizer sees
    // any read past them.
    const std::vector<uint8_t>& d = s_good->dnxDescription;
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        // Values expected after parsing. An ID of 0 and a field order of 9 mean that no atom
        // supplied them. The 86-byte row has no atom at all and still expects 1920 x 1080, so that
        // size comes from the header.
        int32_t id, width, height, fieldOrder;
    } cases[] = {
        {"whole", d, 1242, 1920, 1080, 2},
        {"atom size 0", DescriptionWithAtom(d, 0, "ARES", 120), 0, 1920, 1080, 9},
        {"atom size 1", DescriptionWithAtom(d, 1, "ARES", 120), 0, 1920, 1080, 9},
        {"atom size 7", DescriptionWithAtom(d, 7, "ARES", 120), 0, 1920, 1080, 9},
        {"atom size 0xFFFFFFFF", DescriptionWithAtom(d, 0xFFFFFFFF, "ARES", 120), 0, 1920, 1080, 9},
        {"12-byte ARES", DescriptionWithAtom(d, 12, "ARES", 12), 0, 1920, 1080, 9},
        {"ARES cut after the width", DescriptionWithAtom(d, 24, "ARES", 24), 0, 0, 1080, 9},
        {"ARES ending the block early", DescriptionWithAtom(d, 114, "ARES", 40), 0, 1920, 1080, 9},
        {"9-byte fiel", DescriptionWithAtom(d, 9, "fiel", 9), 0, 1920, 1080, 9},
        {"86 bytes", Cut(d, 86), 0, 1920, 1080, 9},
        {"87 bytes", Cut(d, 87), 0, 1920, 1080, 9},
        {"atom header cut", Cut(d, 90), 0, 1920, 1080, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StreamsCodecAvidDnx::Description found;
        // No row expects 9 from an atom, so a 9 left after the call shows that the parser did not
        // touch the field.
        found.fieldOrder = 9;
        // The vectors from DescriptionWithAtom grew by resize and may own spare capacity, where a
        // read past the end could go unnoticed. A fresh copy is allocated for its own length.
        std::vector<uint8_t> exact(c.bytes);
        s_dnx->ParseDnxDescription(exact.data(), int64_t(exact.size()), &found);
        EXPECT_EQ(c.id, found.compressionId);
        // A width of 0 marks a row that leaves the width unchecked, as with the ARES atom that
        // ends right after it. The height is still compared there and must remain the header's
        // 1080.
        if (c.width) {
            EXPECT_EQ(c.width, found.width);
        }
        EXPECT_EQ(c.height, found.height);
        EXPECT_EQ(c.fieldOrder, found.fieldOrder);
    }
}

}  // namespace
