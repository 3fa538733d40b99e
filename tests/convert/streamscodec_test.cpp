// The codec node base: encode or decode by the source's format, what passes
// from source to target, the dialog commands and the image description.
#include "convert/streamscodec.h"
#include "streams/records/datablip.h"
#include "streams/records/datacontrol.h"
#include "streams/records/datamedia.h"
#include "streams/records/datavideoimage.h"
#include "streams/values/fourcc.h"
#include "system/byteorder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Image = StreamsDataVideoImage;

// Stands in for a real codec so that a test can see which path the base's Do and Write chose. Each
// override appends one string to calls, in call order. Encode and Decode then return answer, while
// Configure and About return their own fixed numbers.
class RecordingCodec : public StreamsCodec {
public:
    // Answers no other call gives, so a test sees which dialog was reached.
    static constexpr int kConfigureAnswer = 41;
    static constexpr int kAboutAnswer = 42;

    RecordingCodec() { SetName("RecordingCodec"); }

    int Encode(StreamsData*, StreamsData* target) override {
        calls.push_back("encode");
        target->SetType64(Image::RowBytes, 4096);  // what a real encoder might leave
        return answer;
    }
    int Decode(StreamsData*, StreamsData* target) override {
        calls.push_back("decode");
        // The same value as in Encode, so the different RowBytes the tests expect after an encode
        // and a decode come from Do and not from this class.
        target->SetType64(Image::RowBytes, 4096);
        return answer;
    }
    int Configure(int64_t codec, int64_t window) override {
        // Both arguments go into the string, so one comparison checks which dialog ran, with which
        // values and in which order.
        calls.push_back("configure " + std::to_string(codec) + " " + std::to_string(window));
        return kConfigureAnswer;
    }
    int About(int64_t codec, int64_t window) override {
        calls.push_back("about " + std::to_string(codec) + " " + std::to_string(window));
        return kAboutAnswer;
    }

    // Returned by both conversions. A test sets it before Do to play a failing codec.
    int answer = STREAMS_OK;
    std::vector<std::string> calls;
};

// Gives the source recognisable values. RowBytes is 3840 here and 4096 in RecordingCodec, so a
// target that took the source's row size would show it.
void FillSource(StreamsDataVideoImage& source, uint32_t fourcc) {
    source.SetType64(Image::Width, 1920);
    source.SetType64(Image::Height, 1080);
    source.SetType64(Image::PixelFormat, fourcc);
    source.SetType64(Image::RowBytes, 3840);
    source.SetType64(Image::Frame, 17);
    source.SetType64(Image::BottomUp, 1);
    source.SetTypeTimeBase(Image::FrameRate, QOVTimeBase(25, 1));
    source.SetType64(Image::FieldOrder, 2);
    source.SetType64(Image::Timecode, 90000);
    source.SetTypeRect(Image::PixelAspect, StreamsRect(0, 0, 4, 3));
    source.SetType64(Image::CaptureTime, 123456789);
    source.SetType64(Image::DropFrame, 1);
}

TEST(StreamsCodecTest, UncompressedSourcesEncodeOthersDecodeAndTheTargetTakesTheFrameProperties) {
    const struct {
        uint32_t source;
        const char* call;
        int64_t rowBytes;  // of the target afterwards: an encode's are 0
    } cases[] = {
        {StreamsFourccCode("2vuy"), "encode", 0},
        {StreamsFourccCode("v210"), "encode", 0},
        {StreamsFourccCode("avc1"), "decode", 4096},  // not in the format table
        {StreamsFourccCode("sowt"), "decode", 4096},  // audio is not uncompressed video
    };
    for (const auto& c : cases) {
        // A new codec and new images for each case: calls then holds this case's entry alone, and
        // no property is left over from the case before.
        RecordingCodec codec;
        StreamsDataVideoImage source, target;
        FillSource(source, c.source);
        // Set before Do and different from every source format in the table, so a copied format
        // would show. It is also the same in all cases, so the choice between encode and decode
        // cannot come from the target.
        target.SetType64(Image::PixelFormat, StreamsFourccCode("dvh5"));
        ASSERT_EQ(STREAMS_OK, codec.Do(&source, &target));
        ASSERT_EQ(std::vector<std::string>{c.call}, codec.calls);
        EXPECT_EQ(1920, target.GetType64(Image::Width));
        EXPECT_EQ(1080, target.GetType64(Image::Height));
        EXPECT_EQ(17, target.GetType64(Image::Frame));
        EXPECT_EQ(1, target.GetType64(Image::BottomUp));
        EXPECT_TRUE(target.GetTypeTimeBase(Image::FrameRate) == QOVTimeBase(25, 1));
        EXPECT_EQ(2, target.GetType64(Image::FieldOrder));
        EXPECT_EQ(90000, target.GetType64(Image::Timecode));
        // The aspect travels as a rectangle from the origin, 4:3 being right 4 and bottom 3.
        EXPECT_EQ(4, target.GetTypeRect(Image::PixelAspect).GetRight());
        EXPECT_EQ(3, target.GetTypeRect(Image::PixelAspect).GetBottom());
        EXPECT_EQ(123456789, target.GetType64(Image::CaptureTime));
        EXPECT_EQ(1, target.GetType64(Image::DropFrame));
        EXPECT_EQ(StreamsFourccCode("dvh5"), uint32_t(target.GetType64(Image::PixelFormat)))
            << "the target keeps its own format";
        // Encode itself wrote 4096, so the 0 expected for an encode means Do clears the value
        // after Encode has returned; after a decode the 4096 has to survive.
        EXPECT_EQ(c.rowBytes, target.GetType64(Image::RowBytes));
    }
}

TEST(StreamsCodecTest, AFailedConversionIsPassedOnAndTheTargetKeepsItsProperties) {
    RecordingCodec codec;
    // With this status Do must skip the copying of properties: the source's frame 17 and timecode
    // 90000 stay out of the target, which still reads 0 for both.
    codec.answer = STREAMS_BAD_DATA;
    StreamsDataVideoImage source, target;
    FillSource(source, StreamsFourccCode("avc1"));
    EXPECT_EQ(STREAMS_BAD_DATA, codec.Do(&source, &target));
    EXPECT_EQ(0, target.GetType64(Image::Frame));
    EXPECT_EQ(0, target.GetType64(Image::Timecode));

    StreamsCodec base;
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, base.Do(&source, &target)) << "the base converts nothing";
}

TEST(StreamsCodecTest, OnlyPairsOfImagesAreConverted) {
    RecordingCodec codec;
    StreamsDataVideoImage image;
    StreamsDataBlip blip;
    // The wrong type is tried on each side in turn, since a check of only one side would let the
    // other through. The empty calls show that the refusal comes before any conversion.
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, codec.Do(&blip, &image));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, codec.Do(&image, &blip));
    EXPECT_TRUE(codec.calls.empty());
}

TEST(StreamsCodecTest, DialogCommandsReachConfigureAndAbout) {
    RecordingCodec codec;
    StreamsDataControl configure(StreamsDataControl::Command, kCommandConfigure);
    // For the dialog commands Limit carries the codec number and Speed the parent window, as the
    // recorded strings below confirm.
    configure.SetType64(StreamsDataControl::Limit, 7);
    // Wider than 32 bits on purpose: cut to an int on its way to Configure, it would be recorded
    // as 0x12345678 and the comparison would fail.
    configure.SetType64(StreamsDataControl::Speed, 0x7f0012345678);
    EXPECT_EQ(RecordingCodec::kConfigureAnswer, codec.Write(&configure));
    StreamsDataControl about(StreamsDataControl::Command, kCommandAbout);
    about.SetType64(StreamsDataControl::Limit, 2);
    about.SetType64(StreamsDataControl::Speed, 0);  // no parent window (the property's default is 100)
    EXPECT_EQ(RecordingCodec::kAboutAnswer, codec.Write(&about));
    EXPECT_EQ((std::vector<std::string>{"configure 7 " + std::to_string(0x7f0012345678), "about 2 0"}), codec.calls);

    StreamsDataControl other(StreamsDataControl::Command, kCommandResumeTransfer);
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, codec.Write(&other));
    StreamsCodec base;
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, base.Write(&configure)) << "no dialogs in the base";
    StreamsDataVideoImage image;
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, base.Write(&image));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, base.Read(&image));
}

TEST(StreamsCodecTest, KeepsAMediaDescriptionAndAnswersItsCapabilities) {
    StreamsCodec codec;
    StreamsDataMedia media;
    media.SetType64(StreamsDataMedia::Width, 1280);
    ASSERT_EQ(STREAMS_OK, codec.Set(&media));
    StreamsDataMedia back;
    ASSERT_EQ(STREAMS_OK, codec.Query(&back));
    EXPECT_EQ(1280, back.GetType64(StreamsDataMedia::Width));

    StreamsDataCodecFeatures features;
    features.SetType64N(StreamsDataCodecFeatures::Source, 1, 4);
    ASSERT_EQ(STREAMS_OK, codec.Query(&features));
    EXPECT_EQ(0, features.GetType64(StreamsDataCodecFeatures::EntryCount))
        << "nothing offered before a codec node fills it";
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, codec.Set(&features));
}

// Reads in the machine's own byte order, which the fixed part of the description uses, unlike the
// big-endian extensions after it. memcpy avoids alignment and aliasing trouble.
uint32_t Host32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

uint16_t Host16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// The layout is 86 fixed bytes, a 16-byte "pasp", a 10-byte "fiel" and, on request, a 4-byte
// terminator: 86 + 16 + 10 = 112, or 116 with it.
TEST(StreamsCodecTest, ImageDescriptionLayout) {
    StreamsCodec codec;
    EXPECT_EQ(112, codec.GetImageDescriptionSize(false));
    EXPECT_EQ(116, codec.GetImageDescriptionSize(true));

    // Four bytes longer than the description, to catch a write past its end. The nonzero fill also
    // proves that fields expected to be 0 were really written.
    std::vector<uint8_t> d(120, 0xCC);
    ASSERT_EQ(116, codec.BuildImageDescription(d.data(), 116, StreamsFourccCode("appl"), "Avid DNxHD",
                                               StreamsFourccCode("AVdn"), 1920, 1080, 4, 3, 2, 512, 768, 24,
                                               true));
    EXPECT_EQ(116u, Host32(&d[0]));
    EXPECT_EQ(StreamsFourccCode("AVdn"), Host32(&d[4]));
    EXPECT_EQ(0u, Host32(&d[8]));
    EXPECT_EQ(0u, Host16(&d[12]));
    EXPECT_EQ(0u, Host16(&d[14]));
    EXPECT_EQ(1u, Host16(&d[16]));
    EXPECT_EQ(1u, Host16(&d[18]));
    EXPECT_EQ(StreamsFourccCode("appl"), Host32(&d[20]));
    EXPECT_EQ(512u, Host32(&d[24]));
    EXPECT_EQ(768u, Host32(&d[28]));
    EXPECT_EQ(1920u, Host16(&d[32]));
    EXPECT_EQ(1080u, Host16(&d[34]));
    // 72 dots per inch in 16.16 fixed point: 72 << 16 is 0x00480000.
    EXPECT_EQ(0x00480000u, Host32(&d[36]));
    EXPECT_EQ(0x00480000u, Host32(&d[40]));
    EXPECT_EQ(0u, Host32(&d[44]));
    EXPECT_EQ(1u, Host16(&d[48]));
    // A length byte and then the characters, in a field of 32 bytes: 10 letters fill 51 to 60, and
    // zeros must follow up to 81.
    EXPECT_EQ(10, d[50]);
    EXPECT_EQ("Avid DNxHD", std::string(reinterpret_cast<const char*>(&d[51]), 10));
    for (int i = 61; i < 82; ++i) EXPECT_EQ(0, d[i]) << "name padding at " << i;
    EXPECT_EQ(24u, Host16(&d[82]));
    EXPECT_EQ(0xFFFFu, Host16(&d[84]));
    // An extension's size counts its own size and tag: 4 + 4 + two 4-byte numbers is 16 here, and
    // 4 + 4 + two single bytes is 10 for "fiel".
    EXPECT_EQ(16u, LoadBe32(&d[86]));
    EXPECT_EQ("pasp", std::string(reinterpret_cast<const char*>(&d[90]), 4));
    EXPECT_EQ(4u, LoadBe32(&d[94]));
    EXPECT_EQ(3u, LoadBe32(&d[98]));
    EXPECT_EQ(10u, LoadBe32(&d[102]));
    EXPECT_EQ("fiel", std::string(reinterpret_cast<const char*>(&d[106]), 4));
    EXPECT_EQ(2, d[110]);
    EXPECT_EQ(1, d[111]) << "upper field first, as other programs read it";
    EXPECT_EQ(0u, Host32(&d[112])) << "terminator";
    EXPECT_EQ(0xCC, d[116]) << "nothing past the description";
}

TEST(StreamsCodecTest, ImageDescriptionFieldsAndNameLimits) {
    StreamsCodec codec;
    // Modes 1 and 2 give two fields and differ in the order byte; any other tried, 3 and -1
    // included, falls back to one field with order 0.
    const struct {
        int fieldMode;
        uint8_t count;
        uint8_t order;
    } fields[] = {{0, 1, 0}, {1, 2, 6}, {2, 2, 1}, {3, 1, 0}, {-1, 1, 0}};
    for (const auto& c : fields) {
        std::vector<uint8_t> d(112, 0xCC);
        ASSERT_EQ(112, codec.BuildImageDescription(d.data(), 112, 0, nullptr, 0, 720, 486, 1, 1, c.fieldMode, 0,
                                                   0, 24, false));
        EXPECT_EQ(c.count, d[110]) << c.fieldMode;
        EXPECT_EQ(c.order, d[111]) << c.fieldMode;
        EXPECT_EQ(0, d[50]) << "no name";
    }

    // 31 characters and the length byte exactly fill bytes 50 to 81. One more would run into the
    // depth at 82.
    const std::string name31(31, 'n');
    const std::string name32(32, 'n');
    std::vector<uint8_t> d(112, 0xCC);
    ASSERT_EQ(112, codec.BuildImageDescription(d.data(), 112, 0, name31.c_str(), 0, 1, 1, 1, 1, 0, 0, 0, 24, false));
    EXPECT_EQ(31, d[50]);
    EXPECT_EQ(name31, std::string(reinterpret_cast<const char*>(&d[51]), 31));
    EXPECT_EQ(24u, Host16(&d[82])) << "the name ends before the depth";
    // Written over the previous description, whose name field is full of letters, so the zeros
    // must come from this call.
    ASSERT_EQ(112, codec.BuildImageDescription(d.data(), 112, 0, name32.c_str(), 0, 1, 1, 1, 1, 0, 0, 0, 24, false));
    for (int i = 50; i < 82; ++i) EXPECT_EQ(0, d[i]) << "a name too long leaves the field zero, at " << i;

    // A size smaller than the description would make a caller's buffer
    // overflow: nothing is written.
    std::vector<uint8_t> small(112, 0xCC);
    // 112 bytes would do without the terminator, but the last argument asks for it and raises the
    // need to 116.
    EXPECT_EQ(0, codec.BuildImageDescription(small.data(), 112, 0, nullptr, 0, 1, 1, 1, 1, 0, 0, 0, 24, true));
    EXPECT_EQ(0xCC, small[0]);
}

}  // namespace
