// The capture engine's frame processing, called step by step: raster
// fitting, pixel conversion, encoding, audio, the preview chain and the
// negotiation of the capture format.
#include "engine/enginecapture.h"
#include "streams/records/dataancillary.h"
#include "streams/records/datablip.h"
#include "streams/records/datavideoimage.h"
#include "system/mediaformat.h"
#include "tests/engine/support/capturefakerig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// The first three are uncompressed layouts that the tests expect to need no codec; avc1 stands for
// a format that has to be encoded by a connected codec pack.
constexpr uint32_t k2vuy = StreamsFourccCode("2vuy");
constexpr uint32_t kV210 = StreamsFourccCode("v210");
constexpr uint32_t kBgra = StreamsFourccCode("BGRA");
constexpr uint32_t kAvc1 = StreamsFourccCode("avc1");

// An engine whose processing steps the tests call directly.
class ProcessEngine : public EngineCapture {
public:
    using EngineCapture::GetEffectiveMedia;
};

using Rig = CaptureFakeRig<ProcessEngine>;

// The frame carries one picture, one audio block and one ancillary block. The three accessors that
// follow look these up by class name at index 0 and cast the answer without a check, so a frame
// passed to them or to the Fill helpers needs all three.
std::unique_ptr<StreamsDataFrame> NewFrame() {
    auto frame = std::make_unique<StreamsDataFrame>();
    frame->AddData(new StreamsDataVideoImage, false);
    frame->AddData(new StreamsDataBlip, false);
    frame->AddData(new StreamsDataAncillary, false);
    return frame;
}

StreamsDataAncillary* Ancillary(StreamsDataFrame* frame) {
    return static_cast<StreamsDataAncillary*>(frame->FindData("StreamsDataAncillary", 0));
}

StreamsDataVideoImage* Image(StreamsDataFrame* frame) {
    return static_cast<StreamsDataVideoImage*>(frame->FindData("StreamsDataVideoImage", 0));
}

StreamsDataBlip* Audio(StreamsDataFrame* frame) {
    return static_cast<StreamsDataBlip*>(frame->FindData("StreamsDataBlip", 0));
}

// A "2vuy" or "BGRA" picture of one grey level (luma y), with columns
// before splitColumn at level splitY.
void FillPicture(StreamsDataFrame* frame, int width, int height, uint32_t fourcc, int fieldOrder, uint8_t y,
                 int splitColumn = 0, uint8_t splitY = 0) {
    // The layout fields are derived from the format's own row length, so the pixel loop, the
    // stored RowBytes and Size (row bytes times height) agree with each other. LumaAt later steps
    // through rows by the same stored value.
    StreamsDataVideoImage* image = Image(frame);
    const int rowBytes = StreamsFourcc(fourcc).GetRowBytes(width);
    image->SetType64(StreamsDataVideoImage::Width, width);
    image->SetType64(StreamsDataVideoImage::Height, height);
    image->SetType64(StreamsDataVideoImage::PixelFormat, fourcc);
    image->SetType64(StreamsDataVideoImage::RowBytes, rowBytes);
    image->SetType64(StreamsDataVideoImage::Size, int64_t(rowBytes) * height);
    image->SetType64(StreamsDataVideoImage::FieldOrder, fieldOrder);
    // Arbitrary marker values. Later tests look for 777 and 123456 in a step's result to see that
    // the time code and capture time were carried over from the source picture.
    image->SetType64(StreamsDataVideoImage::Timecode, 777);
    image->SetType64(StreamsDataVideoImage::CaptureTime, 123456);
    uint8_t* p = image->GetPicture();
    for (int row = 0; row < height; ++row) {
        for (int x = 0; x < width; ++x) {
            const uint8_t v = x < splitColumn ? splitY : y;
            uint8_t* px = p + int64_t(row) * rowBytes;
            // In "2vuy" each pixel takes two bytes, chroma first and luma second, and chroma 128
            // is neutral, so the picture is pure grey. The other branch writes four bytes per
            // pixel, three equal colour bytes and an opaque alpha, so it suits "BGRA" but not a
            // packed layout such as "v210".
            if (fourcc == k2vuy) {
                px[x * 2] = 128;
                px[x * 2 + 1] = v;
            } else {
                std::memset(px + x * 4, v, 3);
                px[x * 4 + 3] = 255;
            }
        }
    }
}

// Valid for "2vuy" pictures alone, where luma sits in the odd bytes: column 320 is byte 641 of its
// row. There is no bounds check, so x and y must lie inside the picture.
int LumaAt(StreamsDataVideoImage* image, int x, int y) {
    return image->GetPicture()[int64_t(y) * image->GetType64(StreamsDataVideoImage::RowBytes) + x * 2 + 1];
}

// The size assumes eight channels of four-byte samples, which must match what FakeDeviceAudio()
// describes: 1601 samples make 1601 * 8 * 4 = 51232 bytes. The values differ only in their lowest
// byte, so the upper 16 bits of each word are 0x1234 and a narrowed sample has one known value
// wherever it is read.
void FillAudio(StreamsDataFrame* frame, int samples) {
    StreamsDataBlip* blip = Audio(frame);
    blip->SetTypeAudioBase(StreamsDataBlip::Audio, FakeDeviceAudio());
    blip->SetType64(StreamsDataBlip::Size, int64_t(samples) * 8 * 4);
    auto* words = reinterpret_cast<int32_t*>(blip->GetSamples());
    for (int i = 0; i < samples * 8; ++i) words[i] = int32_t(0x12345600 + i % 7);
}

// A rig whose engine records (without being opened) so that the steps run.
void StartRecording(Rig& rig) { ASSERT_EQ(rig.Record({}), STREAMS_OK); }

// StartRecording is left out on purpose here. The source already matches the target, and the
// answer must still name output 0, the source frame itself.
TEST(CaptureProcess, ModifyFrameAnswers15WhenNotRecording) {
    Rig rig;
    auto source = NewFrame(), o1 = NewFrame(), o2 = NewFrame(), o3 = NewFrame();
    FillPicture(source.get(), 64, 8, k2vuy, 0, 100);
    StreamsDataMedia target = CaptureMedia(64, 8, k2vuy, 0, FakeDeviceAudio());
    // Starts at an index that no frame has, so the 0 expected afterwards shows that ModifyFrame
    // wrote the value even though it did no work.
    int chosen = -1;
    EXPECT_EQ(rig.engine->ModifyFrame(&target, &target, source.get(), o1.get(), o2.get(), o3.get(), &chosen),
              STREAMS_UNCHANGED);
    EXPECT_EQ(chosen, 0);
}

// Which output frame holds the result, and what it holds.
TEST(CaptureProcess, ModifyFrameChoosesTheLastStepThatMadeAnImage) {
    // chosen is an index into the source and the three outputs: 0 is the untouched source, 1 the
    // fitted picture, 2 the converted one and 3 the encoded one. A 96 x 16 "v210" target needs
    // both fitting and conversion, so the later step decides and the answer is 2. The "avc1" case
    // keeps raster and input format, skips both of those steps and still ends at 3.
    struct Case {
        const char* what;
        int width, height;
        uint32_t fourcc;
        int chosen;
    };
    const Case cases[] = {
        {"the clip's own format", 64, 8, k2vuy, 0},
        {"a larger raster", 96, 16, k2vuy, 1},
        {"another pixel format", 64, 8, kV210, 2},
        {"a larger raster in another format", 96, 16, kV210, 2},
        {"a codec format", 64, 8, kAvc1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The entry takes "2vuy" in and makes "avc1". The pack is declared before the rig, so it
        // is destroyed after it and outlives the engine's use of its address. A new pack for each
        // case also starts the encode count afresh.
        FakeCodecPack pack({{k2vuy, kAvc1, 0, 0, 0, 0}});
        Rig rig;
        rig.engine->SetConnection(&pack, EngineCapture::Connection::Pack);
        StartRecording(rig);
        auto source = NewFrame(), o1 = NewFrame(), o2 = NewFrame(), o3 = NewFrame();
        FillPicture(source.get(), 64, 8, k2vuy, 0, 100);
        FillAudio(source.get(), 1601);
        // Recognisable ancillary values are put on the source alone, so that finding them on
        // another frame means ModifyFrame copied them there.
        Ancillary(source.get())->SetType64(StreamsDataAncillary::Captions, 0x14201420);
        Ancillary(source.get())->SetType64(StreamsDataAncillary::Timecode, 777);
        // The outputs start without captions, so a result that shows the source's value cannot owe
        // it to what the frame held before. In the first case the result is the source itself and
        // this check holds without a copy.
        for (StreamsDataFrame* out : {o1.get(), o2.get(), o3.get()})
            Ancillary(out)->SetType64(StreamsDataAncillary::Captions, StreamsDataAncillary::kNoCaption);
        source->SetSequence(41);
        // 16-bit samples in the clip.
        StreamsDataMedia target = CaptureMedia(c.width, c.height, c.fourcc, 0, QOVAudioBase(48000, 2, 8, 0, 0, 1));
        // The target says what the clip stores, the effective media what the conversion step has
        // to produce. For a codec format that is the codec's input, here "2vuy", which the source
        // already has, so conversion is skipped and the picture goes straight to the encoder. For
        // the other cases the two are the same.
        StreamsDataMedia effective = target;
        if (c.fourcc == kAvc1) effective.SetType64(StreamsDataMedia::VideoFormat, k2vuy);
        int chosen = -1;
        ASSERT_EQ(rig.engine->ModifyFrame(&target, &effective, source.get(), o1.get(), o2.get(), o3.get(), &chosen),
                  STREAMS_OK);
        EXPECT_EQ(chosen, c.chosen);
        // The order must match the meaning of chosen: the source first, then the outputs in the
        // order they were passed to ModifyFrame.
        StreamsDataFrame* outs[4] = {source.get(), o1.get(), o2.get(), o3.get()};
        StreamsDataFrame* result = outs[chosen];
        StreamsDataVideoImage* image = Image(result);
        EXPECT_EQ(uint32_t(image->GetType64(StreamsDataVideoImage::PixelFormat)), c.fourcc);
        EXPECT_EQ(image->GetType64(StreamsDataVideoImage::Width), c.width);
        EXPECT_EQ(image->GetType64(StreamsDataVideoImage::Height), c.height);
        EXPECT_EQ(image->GetType64(StreamsDataVideoImage::Timecode), 777) << "the time code goes along";
        EXPECT_EQ(image->GetType64(StreamsDataVideoImage::CaptureTime), 123456) << "and the capture time";
        EXPECT_EQ(result->GetSequence(), 41);
        EXPECT_EQ(Ancillary(result)->GetType64(StreamsDataAncillary::Captions), 0x14201420)
            << "the ancillary data goes along";
        EXPECT_EQ(Ancillary(result)->GetType64(StreamsDataAncillary::Timecode), 777);
        StreamsDataBlip* audio = Audio(result);
        EXPECT_EQ(audio->GetTypeAudioBase(StreamsDataBlip::Audio), QOVAudioBase(48000, 2, 8, 0, 0, 1));
        // Two bytes instead of four per sample halve the source's 51232 bytes to 25616. This is an
        // ASSERT because the next check reads a sample from the buffer, which needs the data to be
        // there.
        ASSERT_EQ(audio->GetType64(StreamsDataBlip::Size), 1601 * 8 * 2);
        // Narrowing keeps the most significant bytes.
        EXPECT_EQ(reinterpret_cast<const int16_t*>(audio->GetSamples())[3], 0x1234);
        EXPECT_EQ(pack.Encodes(), c.chosen == 3 ? 1 : 0) << "an uncompressed format asks no codec";
    }
}

TEST(CaptureProcess, ModifyFrameAnswersTheFailingVideoStep) {
    // packFailure has three meanings: -1 connects no pack at all, 0 connects one that is not told
    // to fail, and a positive value is the code the pack fails with. ModifyFrame is expected to
    // hand that code on unchanged.
    struct Case {
        const char* what;
        int width, height;
        uint32_t fourcc;
        int packFailure;
        int answer;
    };
    const Case cases[] = {
        {"a target of no size", 0, 0, k2vuy, 0, STREAMS_NO_ROOM},
        {"a codec that fails", 64, 8, kAvc1, STREAMS_BAD_DATA, STREAMS_BAD_DATA},
        {"no codec pack", 64, 8, kAvc1, -1, STREAMS_NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeCodecPack pack({{k2vuy, kAvc1, 0, 0, 0, 0}});
        Rig rig;
        if (c.packFailure >= 0) rig.engine->SetConnection(&pack, EngineCapture::Connection::Pack);
        // The -1 that marks a missing pack is not an error code, so it is turned into 0 here
        // before it can reach FailWith.
        pack.FailWith(c.packFailure > 0 ? c.packFailure : 0);
        StartRecording(rig);
        auto source = NewFrame(), o1 = NewFrame(), o2 = NewFrame(), o3 = NewFrame();
        FillPicture(source.get(), 64, 8, k2vuy, 0, 100);
        FillAudio(source.get(), 1601);
        StreamsDataMedia target = CaptureMedia(c.width, c.height, c.fourcc, 0, FakeDeviceAudio());
        StreamsDataMedia effective = target;
        // Makes the effective format equal to the source's, so the conversion step has nothing to
        // do and the answer comes from the encoding step that the case is about.
        if (c.fourcc == kAvc1) effective.SetType64(StreamsDataMedia::VideoFormat, k2vuy);
        int chosen = -1;
        EXPECT_EQ(rig.engine->ModifyFrame(&target, &effective, source.get(), o1.get(), o2.get(), o3.get(), &chosen),
                  c.answer);
    }
}

// The video needs no step here, since raster and format match, so the source frame is the result
// and its own audio block is the one that gets emptied. A failed audio conversion, unlike a failed
// video step, does not change the STREAMS_OK answer.
TEST(CaptureProcess, AudioForAClipWithoutSoundIsDropped) {
    Rig rig;
    StartRecording(rig);
    auto source = NewFrame(), o1 = NewFrame(), o2 = NewFrame(), o3 = NewFrame();
    FillPicture(source.get(), 64, 8, k2vuy, 0, 100);
    FillAudio(source.get(), 1601);
    // A rate of 0 cannot be converted to; the frame is still written.
    StreamsDataMedia target = CaptureMedia(64, 8, k2vuy, 0, QOVAudioBase(0, 2, 8, 0, 0, 1));
    int chosen = -1;
    ASSERT_EQ(rig.engine->ModifyFrame(&target, &target, source.get(), o1.get(), o2.get(), o3.get(), &chosen),
              STREAMS_OK);
    EXPECT_EQ(Audio(source.get())->GetType64(StreamsDataBlip::Size), 0)
        << "no unconverted samples under the clip's label";
}

TEST(CaptureProcess, FittingCentresTheSourceInsideTheTarget) {
    // The s fields describe the source and the t fields the target: width, height and field order,
    // with 0 for progressive. On an equal raster an interlaced source may go unchanged into a
    // progressive target, but going from order 1 to order 2 needs a new picture. One zero
    // dimension is enough for STREAMS_NO_ROOM.
    struct Case {
        const char* what;
        int sw, sh, sf;
        int tw, th, tf;
        int answer;
    };
    const Case cases[] = {
        {"same raster", 1920, 1080, 2, 1920, 1080, 2, STREAMS_UNCHANGED},
        {"same raster, progressive target", 1920, 1080, 2, 1920, 1080, 0, STREAMS_UNCHANGED},
        {"same raster, other field order", 720, 486, 1, 720, 486, 2, STREAMS_OK},
        {"smaller source", 1280, 720, 0, 1920, 1080, 0, STREAMS_OK},
        {"no target raster", 1280, 720, 0, 0, 1080, 0, STREAMS_NO_ROOM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        auto source = NewFrame(), out = NewFrame();
        FillPicture(source.get(), c.sw, c.sh, k2vuy, c.sf, 200);
        StreamsDataMedia target = CaptureMedia(c.tw, c.th, k2vuy, c.tf, FakeDeviceAudio());
        ASSERT_EQ(rig.engine->ProcessVideoImage(&target, source.get(), out.get()), c.answer);
        // The output frame is examined only after STREAMS_OK; with the other answers the step is
        // not expected to have made a picture in it.
        if (c.answer != STREAMS_OK) continue;
        StreamsDataVideoImage* image = Image(out.get());
        EXPECT_EQ(image->GetType64(StreamsDataVideoImage::Width), c.tw);
        EXPECT_EQ(image->GetType64(StreamsDataVideoImage::Height), c.th);
        EXPECT_EQ(image->GetType64(StreamsDataVideoImage::FieldOrder), c.tf);
    }

    // 1280 x 720 lands at left 320, top 180; around it black.
    Rig rig;
    auto source = NewFrame(), out = NewFrame();
    FillPicture(source.get(), 1280, 720, k2vuy, 0, 200);
    StreamsDataMedia target = CaptureMedia(1920, 1080, k2vuy, 0, FakeDeviceAudio());
    ASSERT_EQ(rig.engine->ProcessVideoImage(&target, source.get(), out.get()), STREAMS_OK);
    StreamsDataVideoImage* image = Image(out.get());
    // The margins are (1920 - 1280) / 2 = 320 and (1080 - 720) / 2 = 180, so the picture covers
    // columns 320 to 1599 and rows 180 to 899. Each pair of probes sits on both sides of one edge,
    // with the other coordinate well inside the picture, so an offset of a single pixel is caught.
    // Luma 16 is black in video range.
    EXPECT_EQ(LumaAt(image, 319, 500), 16);
    EXPECT_EQ(LumaAt(image, 320, 500), 200);
    EXPECT_EQ(LumaAt(image, 1599, 500), 200);
    EXPECT_EQ(LumaAt(image, 1600, 500), 16);
    EXPECT_EQ(LumaAt(image, 960, 179), 16);
    EXPECT_EQ(LumaAt(image, 960, 180), 200);
    EXPECT_EQ(LumaAt(image, 960, 899), 200);
    EXPECT_EQ(LumaAt(image, 960, 900), 16);
}

// A source larger than the target is placed inside the target picture
// (the placement clipped to it): the whole picture is fitted in, its
// left edge at the target's left edge, rather than cut to its middle.
TEST(CaptureProcess, FittingALargerSourceKeepsItsEdges) {
    Rig rig;
    auto source = NewFrame(), out = NewFrame();
    // The first 320 columns at level 60, the rest at 200.
    FillPicture(source.get(), 1920, 1080, k2vuy, 0, 200, 320, 60);
    StreamsDataMedia target = CaptureMedia(1280, 720, k2vuy, 0, FakeDeviceAudio());
    ASSERT_EQ(rig.engine->ProcessVideoImage(&target, source.get(), out.get()), STREAMS_OK);
    StreamsDataVideoImage* image = Image(out.get());
    ASSERT_EQ(image->GetType64(StreamsDataVideoImage::Width), 1280);
    // A cut to the middle would drop (1920 - 1280) / 2 = 320 columns on the left, exactly the dark
    // ones, and this corner would read 200. Reading 60 shows that the source was scaled down as a
    // whole, by two thirds.
    EXPECT_EQ(LumaAt(image, 0, 0), 60) << "the source's left edge";
    EXPECT_EQ(LumaAt(image, 1279, 719), 200);
}

// The steps are called directly on a rig that was never set recording, so unlike ModifyFrame they
// are expected to work without it. The pack is built first but connected only halfway, to see
// CompressFrame both without and with it.
TEST(CaptureProcess, ConvertAndCompressSteps) {
    FakeCodecPack pack({{k2vuy, kAvc1, 0, 0, 0, 0}});
    Rig rig;
    auto source = NewFrame(), out = NewFrame();
    FillPicture(source.get(), 64, 8, k2vuy, 0, 100);
    StreamsDataMedia same = CaptureMedia(64, 8, k2vuy, 0, FakeDeviceAudio());
    StreamsDataMedia v210 = CaptureMedia(64, 8, kV210, 0, FakeDeviceAudio());
    StreamsDataMedia avc1 = CaptureMedia(64, 8, kAvc1, 0, FakeDeviceAudio());
    StreamsDataMedia avc1Effective = avc1;
    // The codec input is set to "BGRA", unlike the "2vuy" source, so that ConvertFrame has real
    // work to do and its result shows which of the two media it followed.
    avc1Effective.SetType64(StreamsDataMedia::VideoFormat, kBgra);

    EXPECT_EQ(rig.engine->ConvertFrame(&same, &same, source.get(), out.get()), STREAMS_UNCHANGED);
    ASSERT_EQ(rig.engine->ConvertFrame(&v210, &v210, source.get(), out.get()), STREAMS_OK);
    EXPECT_EQ(uint32_t(Image(out.get())->GetType64(StreamsDataVideoImage::PixelFormat)), kV210);
    // A codec target converts into the codec's input format.
    ASSERT_EQ(rig.engine->ConvertFrame(&avc1, &avc1Effective, source.get(), out.get()), STREAMS_OK);
    EXPECT_EQ(uint32_t(Image(out.get())->GetType64(StreamsDataVideoImage::PixelFormat)), kBgra);

    // CompressFrame looks at whether the target format needs a codec, not at whether the source
    // matches it: a "2vuy" source with a "v210" target is left alone, because conversion belongs
    // to ConvertFrame.
    EXPECT_EQ(rig.engine->CompressFrame(&v210, source.get(), out.get()), STREAMS_UNCHANGED);
    EXPECT_EQ(rig.engine->CompressFrame(&avc1, source.get(), out.get()), STREAMS_NOT_SUPPORTED) << "no pack";
    rig.engine->SetConnection(&pack, EngineCapture::Connection::Pack);
    // The original "2vuy" source is passed, not the "BGRA" result of the conversion, because
    // "2vuy" is the input format the pack's entry lists.
    ASSERT_EQ(rig.engine->CompressFrame(&avc1, source.get(), out.get()), STREAMS_OK);
    EXPECT_EQ(uint32_t(Image(out.get())->GetType64(StreamsDataVideoImage::PixelFormat)), kAvc1);
    EXPECT_EQ(pack.Encodes(), 1);
}

TEST(CaptureProcess, PreviewChainFitsTheDisplayShapeIntoTheBox) {
    // The output size keeps the displayed shape and touches the box on one side: 1440 x 1080 is
    // shown as 16:9, so a width of 640 gives 640 * 9 / 16 = 360 lines, while 720 x 480 at 240
    // lines gives 240 * 720 / 480 = 360 columns. firstStepFourcc tells the order of the two steps.
    // A "2vuy" source is already "BGRA" in scratch 1, so it was converted first; a "BGRA" source
    // is still "BGRA" there, so it was scaled first.
    struct Case {
        const char* what;
        int width, height;
        uint32_t fourcc;
        int boxWidth, boxHeight;
        uint32_t boxFourcc;
        int steps;
        int outWidth, outHeight;
        uint32_t firstStepFourcc;  // of scratch 1
    };
    const Case cases[] = {
        {"squeezed 1440 shows 16:9", 1440, 1080, k2vuy, 640, 480, kBgra, 2, 640, 360, kBgra},
        {"a tall box keeps the width", 1920, 1080, k2vuy, 640, 640, kBgra, 2, 640, 360, kBgra},
        {"a wide box keeps the height", 720, 480, k2vuy, 1280, 240, kBgra, 2, 360, 240, kBgra},
        {"8-bit RGB scales first", 1920, 1080, kBgra, 480, 270, k2vuy, 2, 480, 270, kBgra},
        {"only a conversion", 640, 360, k2vuy, 640, 360, kBgra, 1, 640, 360, kBgra},
        {"nothing to do", 640, 360, k2vuy, 640, 360, k2vuy, 0, 640, 360, k2vuy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        auto source = NewFrame(), s1 = NewFrame(), s2 = NewFrame();
        FillPicture(source.get(), c.width, c.height, c.fourcc, 0, 120);
        int steps = -1;
        ASSERT_EQ(rig.engine->ConvertPreviewImage(source.get(), s1.get(), s2.get(), &steps, c.boxFourcc, c.boxWidth,
                                                  c.boxHeight),
                  STREAMS_OK);
        ASSERT_EQ(steps, c.steps);
        // The step count doubles as the index of the final picture: 0 means the source can be
        // shown as it is, 1 means scratch 1 and 2 means scratch 2.
        StreamsDataFrame* chain[3] = {source.get(), s1.get(), s2.get()};
        StreamsDataVideoImage* last = Image(chain[steps]);
        EXPECT_EQ(last->GetType64(StreamsDataVideoImage::Width), c.outWidth);
        EXPECT_EQ(last->GetType64(StreamsDataVideoImage::Height), c.outHeight);
        EXPECT_EQ(uint32_t(last->GetType64(StreamsDataVideoImage::PixelFormat)), c.boxFourcc);
        // With no steps scratch 1 is not used, so there is no first-step format to compare.
        if (steps > 0) {
            EXPECT_EQ(uint32_t(Image(s1.get())->GetType64(StreamsDataVideoImage::PixelFormat)), c.firstStepFourcc);
        }
    }
}

TEST(CaptureProcess, PreviewsGoToTheScreen) {
    // Declared before the rig so that it is destroyed after it, since the engine is given its
    // address further down.
    FakePreviewScreen screen(480, 270, kBgra);
    Rig rig;
    auto source = NewFrame(), s1 = NewFrame(), s2 = NewFrame();
    FillPicture(source.get(), 1920, 1080, k2vuy, 0, 120);
    // Having no screen connected is not an error: the preview is left out and the call still
    // answers STREAMS_OK.
    EXPECT_EQ(rig.engine->SendPreviewFrame(source.get(), s1.get(), s2.get()), STREAMS_OK) << "no screen";
    rig.engine->SetConnection(&screen, EngineCapture::Connection::Screen);
    // The same source and scratch frames are used again on each pass, so anything left over from
    // an earlier preview would have the chance to disturb a later one. The screen's count has to
    // rise by exactly one per call.
    for (int i = 1; i <= 20; ++i) {
        ASSERT_EQ(rig.engine->SendPreviewFrame(source.get(), s1.get(), s2.get()), STREAMS_OK);
        EXPECT_EQ(screen.Previews(), i) << "the preview frame is emptied after each preview";
    }
    // The source is 16:9 like the 480 x 270 screen, so a reduction to a quarter fills the box
    // completely and no side comes out shorter.
    EXPECT_EQ(screen.LastWidth(), 480);
    EXPECT_EQ(screen.LastHeight(), 270);
    EXPECT_EQ(screen.LastFourcc(), kBgra);
    EXPECT_EQ(screen.LastCaptureTime(), 123456);
}

TEST(CaptureProcess, PreviewIntervalByRateAndFrameRate) {
    struct Case {
        int64_t rate, fps, interval;
    };
    // The interval is a number of frames between previews. A rate of -1 previews each frame, while
    // 0 and -5 switch previews off. Otherwise it is a whole-number division, 25 / 2 = 12, but
    // never less than 1, as 2 per second at 1 frame per second shows. A rate of 7 at 24 gives 12,
    // the same as a rate of 2, and not 24 / 7 = 3.
    const Case cases[] = {{-1, 30, 1},
                          {0, 30, EngineCapture::kNoPreviews},
                          {-5, 30, EngineCapture::kNoPreviews},
                          {1, 30, 30},
                          {2, 60, 30},
                          {2, 25, 12},
                          {7, 24, 12},
                          {2, 1, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(EngineCapture::PreviewInterval(c.rate, c.fps), c.interval) << c.rate << " at " << c.fps;
    }
}

// Set of the clip's format negotiates what the modify thread makes.
TEST(CaptureProcess, NegotiatesTheCodecInputFormat) {
    // input and the effective size are what GetEffectiveMedia should report once Set has
    // succeeded; where Set fails they are placeholders and go unread.
    struct Case {
        const char* what;
        std::vector<FakeCodecPack::Entry> entries;
        bool withPack;
        int width, height;
        uint32_t fourcc;
        int answer;
        uint32_t input;
        int effectiveWidth, effectiveHeight;
    };
    // The fake device delivers "2vuy" (pixel format 2) at 1080i29.97 (17).
    const uint32_t kApcn = StreamsFourccCode("apcn");
    // An entry lists input format, output format and a raster in which 0 accepts any size. For
    // 1920 x 1080 the 1280 x 720 entry is passed over, and the "v210" entry with width 1920 and
    // height 0 is the first that fits. Position matters only if no entry takes the device's
    // "2vuy", which otherwise wins from second place too. In the squeezed case the result is
    // "2vuy" at 1440 x 1080, although the entry names "BGRA".
    const Case cases[] = {
        {"a pixel format needs no codec", {}, false, 1920, 1080, kV210, STREAMS_OK, kV210, 1920, 1080},
        {"no pack for a codec format", {}, false, 1920, 1080, kApcn, STREAMS_NOT_SUPPORTED, 0, 0, 0},
        {"no entry makes that format",
         {{kBgra, kAvc1, 0, 0, 0, 0}},
         true, 1920, 1080, kApcn, STREAMS_NOT_SUPPORTED, 0, 0, 0},
        {"the entry taking the device's format wins",
         {{kBgra, kApcn, 0, 0, 0, 0}, {k2vuy, kApcn, 0, 0, 0, 0}},
         true, 1920, 1080, kApcn, STREAMS_OK, k2vuy, 1920, 1080},
        {"else the first fitting one",
         {{kBgra, kApcn, 1280, 720, 0, 0}, {kV210, kApcn, 1920, 0, 0, 0}, {kBgra, kApcn, 0, 0, 0, 0}},
         true, 1920, 1080, kApcn, STREAMS_OK, kV210, 1920, 1080},
        {"a squeezed codec raster takes the squeezed 8-bit input",
         {{kBgra, kApcn, 1440, 1080, 1920, 1080}},
         true, 1440, 1080, kApcn, STREAMS_OK, k2vuy, 1440, 1080},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeCaptureDevice::Config config;
        config.videoFormat = 17;
        config.pixelFormat = 2;
        FakeCodecPack pack(c.entries);
        // The device's video and pixel format have to be in the config before this point, because
        // the rig receives it on construction and Set negotiates against what the device delivers.
        Rig rig(config);
        if (c.withPack) rig.engine->SetConnection(&pack, EngineCapture::Connection::Pack);
        StreamsDataMedia media = CaptureMedia(c.width, c.height, c.fourcc, 2, FakeDeviceAudio());
        ASSERT_EQ(rig.engine->Set(&media), c.answer);
        if (c.answer != STREAMS_OK) continue;
        StreamsDataMedia effective = rig.engine->GetEffectiveMedia();
        EXPECT_EQ(uint32_t(effective.GetType64(StreamsDataMedia::VideoFormat)), c.input);
        EXPECT_EQ(effective.GetType64(StreamsDataMedia::Width), c.effectiveWidth);
        EXPECT_EQ(effective.GetType64(StreamsDataMedia::Height), c.effectiveHeight);
    }
}

TEST(CaptureProcess, ASqueezedCodecRasterCarriesItsPixelAspect) {
    FakeCaptureDevice::Config config;
    config.videoFormat = 17;
    FakeCodecPack pack({{kBgra, StreamsFourccCode("apcn"), 1440, 1080, 1920, 1080}});
    Rig rig(config);
    rig.engine->SetConnection(&pack, EngineCapture::Connection::Pack);
    StreamsDataMedia media = CaptureMedia(1440, 1080, StreamsFourccCode("apcn"), 2, FakeDeviceAudio());
    ASSERT_EQ(rig.engine->Set(&media), STREAMS_OK);
    StreamsDataMedia effective = rig.engine->GetEffectiveMedia();
    int num = 0, den = 0;
    // The expected ratio comes from the library's own raster table instead of fixed numbers, so
    // the test checks that the engine agrees with it. The media stores the ratio in a rectangle,
    // numerator as right and denominator as bottom.
    ASSERT_TRUE(GetRasterPixelAspect(1440, 1080, &num, &den, 0));
    const StreamsRect aspect = effective.GetTypeRect(StreamsDataMedia::PixelAspect);
    EXPECT_EQ(aspect.GetRight(), num);
    EXPECT_EQ(aspect.GetBottom(), den);
    // Guards the two checks before it, which would also pass if both sides called the pixels
    // square. Stretching 1440 columns to 1920 makes each pixel 1920 / 1440 = 4/3 as wide as it is
    // high.
    EXPECT_NE(num, den) << "1440 pixels shown 1920 wide are not square";
}

}  // namespace
