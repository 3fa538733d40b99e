// The conversion node of the exported converter library, one table of
// cases: the converter it picks by formats and height, what it refuses and
// then leaves alone, the target's row bytes and properties. One full HD
// frame goes through it against swscale.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "convert/imageconv2.h"
#include "streams/records/datavideoimage.h"
#include "streams/values/fourcc.h"
#include "tests/convert/support/pictures.h"

namespace {

using Image = StreamsDataVideoImage;

// A target that refuses every picture size.
class RefusingImage : public StreamsDataVideoImage {
public:
    // Only Size is refused; format, width and the rest are stored as usual, so a node that set
    // those before asking for room would be caught by the width check below.
    int SetType64(int index, int64_t value) override {
        if (index == Size) return STREAMS_NO_ROOM;
        return StreamsDataVideoImage::SetType64(index, value);
    }
};

// Takes a reference to five chars, four letters and the terminator, so a literal of another length
// does not compile. Size is set before the bytes are written, because that is what gives the image
// its picture. The fixed seed makes each picture repeatable.
void Fill(StreamsDataVideoImage& image, const char (&fourcc)[5], int width, int height, uint32_t seed) {
    const StreamsFourcc f(StreamsFourccCode(fourcc));
    image.SetType64(Image::PixelFormat, f.GetFourcc());
    image.SetType64(Image::Width, width);
    image.SetType64(Image::Height, height);
    image.SetType64(Image::RowBytes, f.GetRowBytes(width));
    image.SetType64(Image::Size, int64_t(f.GetRowBytes(width)) * height);
    std::mt19937 random(seed);
    for (int64_t i = 0; i < image.GetPictureSize(); ++i) image.GetPicture()[i] = uint8_t(random());
}

// One conversion and its expected answer. Refused cases leave line null, which is fine because the
// loop moves on before using it; notLine is null where no rival converter is ruled out.
struct NodeCase {
    const char* name;
    const char* from;
    const char* to;
    int width, height;
    std::function<void(StreamsDataVideoImage&)> spoil;  // of the source
    bool refusingTarget;
    int answer;
    SseLineFn line;  // row 0 of the target must be this converter's
    SseLineFn notLine;  // and not this one's
};

TEST(SseNode, Cases) {
    const auto none = [](StreamsDataVideoImage&) {};
    // Height alone decides between the BT.601 and BT.709 converters: up to 576 lines is 601, from
    // 577 on 709. The 64-pixel-wide "2vuy" case of 1080 lines shows that width has no say.
    const NodeCase cases[] = {
        {"v210 486 lines", "v210", "BGRA", 720, 486, none, false, STREAMS_OK, SSE_v210_601_To_BGRA8,
         SSE_v210_709_To_BGRA8},
        {"v210 576 lines", "v210", "BGRA", 720, 576, none, false, STREAMS_OK, SSE_v210_601_To_BGRA8,
         SSE_v210_709_To_BGRA8},
        {"v210 577 lines", "v210", "BGRA", 720, 577, none, false, STREAMS_OK, SSE_v210_709_To_BGRA8,
         SSE_v210_601_To_BGRA8},
        {"v210 1080 lines", "v210", "BGRA", 1920, 1080, none, false, STREAMS_OK, SSE_v210_709_To_BGRA8,
         SSE_v210_601_To_BGRA8},
        {"v210 to RGBA", "v210", "RGBA", 64, 8, none, false, STREAMS_OK, SSE_v210_601_To_RGBA8, nullptr},
        {"2vuy 1080 lines", "2vuy", "BGRA", 64, 1080, none, false, STREAMS_OK, SSE_CbYCrY8_709_To_BGRA8,
         SSE_CbYCrY8_601_To_BGRA8},
        {"2vuy to v210 at 1280", "2vuy", "v210", 1280, 4, none, false, STREAMS_OK, SSE_CbYCrY8_To_v210, nullptr},
        {"BGRA to ARGB short", "BGRA", "ARGB", 40, 3, none, false, STREAMS_OK, SSE_BGRA8_To_ARGB8, nullptr},
        {"BGRA to ARGB tall", "BGRA", "ARGB", 40, 1200, none, false, STREAMS_OK, SSE_BGRA8_To_ARGB8, nullptr},
        {"2vuy to RGBA", "2vuy", "RGBA", 64, 8, none, false, STREAMS_NOT_SUPPORTED, nullptr, nullptr},
        {"BGRA to BGRA", "BGRA", "BGRA", 64, 8, none, false, STREAMS_NOT_SUPPORTED, nullptr, nullptr},
        {"1079 rows held", "v210", "BGRA", 1920, 1080,
         [](StreamsDataVideoImage& s) { s.SetType64(Image::Size, s.GetType64(Image::RowBytes) * 1079); }, false,
         STREAMS_NO_ROOM, nullptr, nullptr},
        {"no picture", "v210", "BGRA", 1920, 1080, [](StreamsDataVideoImage& s) { s.SetType64(Image::Size, 0); },
         false, STREAMS_NO_ROOM, nullptr, nullptr},
        {"row bytes 0", "v210", "BGRA", 1920, 1080, [](StreamsDataVideoImage& s) { s.SetType64(Image::RowBytes, 0); },
         false, STREAMS_NO_ROOM, nullptr, nullptr},
        {"size refused", "v210", "BGRA", 64, 8, none, true, STREAMS_NO_ROOM, nullptr, nullptr},
    };
    // One node serves all the cases, so a refusal must also leave it fit for the next conversion.
    StreamsImageConv2 node;
    node.Open();
    for (const NodeCase& c : cases) {
        StreamsDataVideoImage source;
        // The cast views the table's pointer as the array Fill expects, so every from and to must
        // have exactly four letters before its terminator.
        Fill(source, *reinterpret_cast<const char(*)[5]>(c.from), c.width, c.height, 1);
        // Comes after Fill, so that just the one property is wrong and the refusal can be put down
        // to it.
        c.spoil(source);
        RefusingImage refusing;
        StreamsDataVideoImage plain;
        StreamsDataVideoImage& target = c.refusingTarget ? refusing : plain;
        // A target with a picture of its own, which a refusal must keep.
        target.SetType64(Image::PixelFormat, StreamsFourccCode(*reinterpret_cast<const char(*)[5]>(c.to)));
        // The refusing target cannot be given a size, so it stays without a picture and with its
        // width of 0. The other gets 12 bytes, three 4-byte pixels, all of a known value.
        if (!c.refusingTarget) {
            target.SetType64(Image::Width, 3);
            target.SetType64(Image::Size, 12);
            std::memset(target.GetPicture(), 0x5A, 12);
        }
        const int64_t sizeBefore = target.GetType64(Image::Size);
        EXPECT_EQ(c.answer, node.Do(&source, &target)) << c.name;
        if (c.answer != STREAMS_OK) {
            EXPECT_EQ(sizeBefore, target.GetType64(Image::Size)) << c.name;
            EXPECT_EQ(c.refusingTarget ? 0 : 3, target.GetType64(Image::Width)) << c.name;
            // Without a picture there is no byte 11 to look at.
            if (sizeBefore) {
                EXPECT_EQ(0x5A, target.GetPicture()[11]) << c.name;
            }
            continue;
        }
        const StreamsFourcc to(StreamsFourccCode(*reinterpret_cast<const char(*)[5]>(c.to)));
        const int64_t rowBytes = to.GetRowBytes(c.width);
        EXPECT_EQ(rowBytes, target.GetType64(Image::RowBytes)) << c.name;
        EXPECT_EQ(rowBytes * c.height, target.GetType64(Image::Size)) << c.name;
        // The first and the last row, as the line converter makes them.
        for (int r : {0, c.height - 1}) {
            const uint8_t* in = source.GetPicture() + r * source.GetType64(Image::RowBytes);
            std::vector<uint8_t> want(size_t(rowBytes), 0);
            c.line(want.data(), in, c.width);
            const uint8_t* got = target.GetPicture() + r * rowBytes;
            // Compare what the converter writes ("v210" rows are padded).
            const size_t bytes = to.GetFourcc() == StreamsFourccCode("v210") ? size_t(c.width + 5) / 6 * 16
                                                                               : size_t(4 * c.width);
            // For "v210" at 1280 pixels the converter writes 214 groups of 16 bytes, 3424 in all,
            // while the row takes 3456; the 32 bytes between are not compared.
            EXPECT_EQ(0, std::memcmp(want.data(), got, bytes)) << c.name << " row " << r;
            if (c.notLine) {
                // Overwrites want, so it has to follow the comparison above. The random source is
                // what makes the two converters' rows differ.
                c.notLine(want.data(), in, c.width);
                EXPECT_NE(0, std::memcmp(want.data(), got, bytes)) << c.name << " row " << r;
            }
        }
    }
}

// Row bytes of "v210" go up in blocks of 48 pixels, 128 bytes each: 1280 pixels need 27 blocks,
// which is 1296 pixels or 3456 bytes, and four rows take 13824.
TEST(SseNode, AV210TargetOf1280GetsTheRowBytesOf1296Pixels) {
    StreamsImageConv2 node;
    node.Open();
    StreamsDataVideoImage source, target;
    Fill(source, "2vuy", 1280, 4, 2);
    target.SetType64(Image::PixelFormat, StreamsFourccCode("v210"));
    ASSERT_EQ(STREAMS_OK, node.Do(&source, &target));
    EXPECT_EQ(1296 / 6 * 16, target.GetType64(Image::RowBytes));
    EXPECT_EQ(4 * 1296 / 6 * 16, target.GetType64(Image::Size));
}

TEST(SseNode, IndexGroupsAndLifecycle) {
    StreamsImageConv2 node;
    char name[32];
    ASSERT_TRUE(node.GetName(name, sizeof name));
    EXPECT_STREQ("StreamsLib", name);
    // Without Open nothing is found.
    StreamsDataVideoImage source, target;
    Fill(source, "BGRA", 8, 2, 3);
    target.SetType64(Image::PixelFormat, StreamsFourccCode("ARGB"));
    // The pair of formats is a supported one, as the same call after Open shows, so this answer
    // comes from the node not being open.
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, node.Do(&source, &target));
    EXPECT_EQ(0, node.GetGroupCount());
    node.Open();
    EXPECT_EQ(9, node.GetGroupCount());
    // Closing and opening again must give the same nine groups, neither doubled nor lost.
    node.Close();
    node.Open();
    EXPECT_EQ(9, node.GetGroupCount());
    EXPECT_EQ(STREAMS_OK, node.Do(&source, &target));
    // Records of another class.
    StreamsData other;
    // A plain StreamsData is not an image record, and the node has to answer that instead of
    // treating it as one.
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, node.Do(&other, &target));
}

TEST(SseNode, TheTargetTakesTheSourcesFrameProperties) {
    StreamsImageConv2 node;
    node.Open();
    StreamsDataVideoImage source, target;
    Fill(source, "BGRA", 20, 6, 4);
    SetSampleFrameProperties(source);
    // Only the format is set beforehand, as it is the caller's choice and must survive. Size and
    // the other properties come from the source, and the row bytes from both: 20 pixels of 4 bytes
    // are 80.
    target.SetType64(Image::PixelFormat, StreamsFourccCode("RGBA"));
    ASSERT_EQ(STREAMS_OK, node.Do(&source, &target));
    ExpectSampleFrameProperties(target, 20, 6, StreamsFourccCode("RGBA"), 80);
}

// One full HD "2vuy" frame of pairs of one colour: swscale's BT.709 decode
// within one code (the odd pixels average two pairs, so they are left out
// where the next pair differs).
TEST(SseNode, AFullHdFrameAgreesWithSwscale) {
    constexpr int kW = 1920, kH = 1080;
    StreamsImageConv2 node;
    node.Open();
    StreamsDataVideoImage source, target;
    Fill(source, "2vuy", kW, kH, 5);
    const int64_t sourceRowBytes = source.GetType64(Image::RowBytes);
    // Runs of four pairs of one colour, within studio range.
    for (int y = 0; y < kH; ++y) {
        uint8_t* row = source.GetPicture() + y * sourceRowBytes;
        for (int p = 0; p < kW / 2; ++p) {
            uint8_t* s = row + 4 * p;
            // Pairs 1, 2 and 3 of each run copy the pair before them. Pair 0 takes the other
            // branch, so s - 4 never reaches before the row.
            if (p % 4) {
                std::memcpy(s, s - 4, 4);
            } else {
                // Brings random bytes into range: Cb and Cr to 16..240, luma to 16..235.
                s[0] = uint8_t(16 + s[0] % 225), s[1] = uint8_t(16 + s[1] % 220), s[2] = uint8_t(16 + s[2] % 225);
            }
            // Needs s[1] in its final form, so it comes after both branches. It varies with p, so
            // the luma changes inside a run while the colour does not.
            s[3] = uint8_t(16 + (s[1] + 37 * p) % 220);  // its own second luma
        }
    }
    target.SetType64(Image::PixelFormat, StreamsFourccCode("BGRA"));
    // At 1080 lines the node picks the BT.709 converter, the matrix this comparison is about.
    ASSERT_EQ(STREAMS_OK, node.Do(&source, &target));
    Picture in = MakePicture("2vuy", kW, kH);
    // Copied row by row, since the two pictures may space their rows differently.
    for (int y = 0; y < kH; ++y) std::memcpy(in.Row(y), source.GetPicture() + y * sourceRowBytes, size_t(in.rowBytes));
    Picture want = MakePicture("BGRA", kW, kH);
    ASSERT_TRUE(SwscalePacked(AV_PIX_FMT_UYVY422, in, AV_PIX_FMT_BGRA, want));
    const int64_t rowBytes = target.GetType64(Image::RowBytes);
    for (int y = 0; y < kH; ++y) {
        const uint8_t* got = target.GetPicture() + y * rowBytes;
        for (int x = 0; x < kW; ++x) {
            // Pixel 7 of each eight is the odd pixel of a run's last pair, and its colour is
            // averaged with the next run's. Pixels 1, 3 and 5 average two equal pairs and can be
            // compared.
            if (x % 8 == 7) continue;
            for (int k = 0; k < 4; ++k) {
                // Widened to int first, so that the difference can be negative. The ASSERT stops
                // at the first bad pixel instead of reporting up to two million.
                ASSERT_LE(std::abs(int(got[4 * x + k]) - int(want.Row(y)[4 * x + k])), 1)
                    << "row " << y << " pixel " << x;
            }
        }
    }
}

}  // namespace
