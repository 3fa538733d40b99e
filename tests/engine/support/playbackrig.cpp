/*
 * Puts numbered frames into a clip file, plays them through the engine on a simulated card, and
 * recovers the numbers from what the card put out. WritePlaybackClip draws or stores a code per
 * frame, PlaybackFakeMov reads the frames back for the clip node, and AirFramesOf turns the sink's
 * records into codes again. Compressed frames hold their code as bytes, which FakeDecoder draws on
 * request while noting each request in one process-wide log. In PlaybackRig, SetUpCard and
 * MakeClip come before OpenEngine, which connects just the nodes that exist by then; Finish comes
 * before the last look at Air.
 */
#include "tests/engine/support/playbackrig.h"

#include "convert/imageconv.h"
#include "streams/factory/codecfactory.h"
#include "streams/records/datacodecfeatures.h"
#include "streams/records/datacontrol.h"
#include "streams/records/datafile.h"
#include "streams/records/dataframework.h"
#include "streams/records/dataframeworkstatus.h"
#include "streams/records/datamedia.h"
#include "streams/records/datawindow.h"
#include "streams/factory/filefactory.h"
#include "streams/io/iofile.h"
#include "tests/support/mediaprobe.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

namespace {

// Index of the first sample of a frame, rounded down. With a time scale of 30000, a frame duration
// of 1001 and 48000 Hz, frame 1 starts at 1601 (1601.6 cut) and frame 5 at exactly 8008. Computing
// from frame 0 each time keeps the rounding from adding up.
int64_t SamplesBefore(int64_t frame, const QOVTimeBase& rate, int64_t sampleRate) {
    const int64_t scale = rate.GetFrameTimeScale();
    // A rate that was not set would divide by zero below; it counts as no samples.
    if (scale == 0) return 0;
    // The cast widens the whole product to 128 bits, so a large frame number cannot overflow
    // before the division.
    return int64_t(__int128(frame) * rate.GetFrameDuration() * sampleRate / scale);
}

constexpr uint32_t kCodeTag = 0x45444F43;  // "CODE" as little-endian bytes

// Shared by all FakeDecoder objects, because they are made inside a factory function and the test
// holds no pointer to them. The mutex covers decoders that run on other threads than the test.
struct DecoderLog {
    std::mutex mutex;
    std::vector<uint32_t> asked;
};

// The log lives as long as the process, so entries outlast a scope until the next FakeDecoderScope
// clears them.
DecoderLog& Decoders() {
    static DecoderLog log;
    return log;
}

class FakeDecoder : public StreamsLib {
public:
    FakeDecoder(const char* className, const FakeDecoderSpec& spec) : m_spec(spec) { SetName(className); }

    using StreamsLib::Open;
    // Offers one source, target and direction row per target, all with the same source. An empty
    // target list offers nothing, yet Open still succeeds.
    int Open() override {
        for (size_t n = 0; n < m_spec.targets.size(); ++n) {
            m_features.SetType64N(StreamsDataCodecFeatures::Source, m_spec.source, int(n));
            m_features.SetType64N(StreamsDataCodecFeatures::Target, m_spec.targets[n], int(n));
            m_features.SetType64N(StreamsDataCodecFeatures::Direction, kCodecDecode, int(n));
        }
        return STREAMS_OK;
    }
    int Query(StreamsData* record) override {
        if (IsRecord(record, "StreamsDataCodecFeatures")) return m_features.Query(record);
        return StreamsLib::Query(record);
    }
    // Decodes by drawing: the code is taken from the source bytes and painted in the format the
    // caller has put into the target record. Record pairs other than two pictures go to the base
    // class and are not logged.
    int Do(StreamsData* in, StreamsData* out) override {
        if (!IsRecord(in, "StreamsDataVideoImage") || !IsRecord(out, "StreamsDataVideoImage")) {
            return StreamsLib::Do(in, out);
        }
        auto* source = static_cast<StreamsDataVideoImage*>(in);
        auto* target = static_cast<StreamsDataVideoImage*>(out);
        const uint32_t wanted = uint32_t(target->GetType64(StreamsDataVideoImage::PixelFormat));
        {
            // Logged before the checks, so requests that are then refused or fail show up in Asked
            // too. The lock ends before the slow drawing starts.
            std::lock_guard<std::mutex> lock(Decoders().mutex);
            Decoders().asked.push_back(wanted);
        }
        // Eight bytes are needed for the tag and the code copied below.
        if (uint32_t(source->GetType64(StreamsDataVideoImage::PixelFormat)) != m_spec.source ||
            source->GetPictureSize() < 8) {
            return STREAMS_NOT_SUPPORTED;
        }
        uint32_t tag = 0;
        uint32_t code = 0;
        // The bytes are copied out because the picture buffer need not be aligned for a 32-bit
        // read. WritePlaybackClip stores both values with the same kind of copy.
        std::memcpy(&tag, source->GetPicture(), 4);
        std::memcpy(&code, source->GetPicture() + 4, 4);
        if (tag != kCodeTag) return STREAMS_BAD_DATA;
        // The list holds frame codes, not frame indexes: with a codeBase of 1000, frame 3 fails
        // when 1003 is listed.
        for (uint32_t failing : m_spec.failingCodes) {
            if (failing == code) return STREAMS_BAD_DATA;
        }
        if (!DrawCodedPicture(target, wanted, source->GetTypeInt(StreamsDataVideoImage::Width),
                              source->GetTypeInt(StreamsDataVideoImage::Height), code)) {
            return STREAMS_NOT_SUPPORTED;
        }
        // Drawing sets just the raster and the pixels, so what identifies the frame in time has to
        // be carried over from the source.
        target->SetType64(StreamsDataVideoImage::Frame, source->GetType64(StreamsDataVideoImage::Frame));
        target->SetType64(StreamsDataVideoImage::FieldOrder, source->GetType64(StreamsDataVideoImage::FieldOrder));
        target->SetType64(StreamsDataVideoImage::Timecode, source->GetType64(StreamsDataVideoImage::Timecode));
        target->SetType64(StreamsDataVideoImage::DropFrame, source->GetType64(StreamsDataVideoImage::DropFrame));
        target->SetTypeTimeBase(StreamsDataVideoImage::FrameRate,
                                source->GetTypeTimeBase(StreamsDataVideoImage::FrameRate));
        return STREAMS_OK;
    }

private:
    FakeDecoderSpec m_spec;
    StreamsDataCodecFeatures m_features;
};

// Both the writer in WritePlaybackClip and the registered reader take their spec from here, so the
// two agree on the class name and the tag.
FakeFileSpec PlaybackMovSpec() {
    FakeFileSpec spec = StandardFakeFileSpec("StreamsFileMov");
    spec.tag = "PMOV";
    return spec;
}

}  // namespace

// The base node is asked for sound by sample position, while callers ask by frame number, so a
// sound request is translated on the way in and back on the way out. Pictures are read first and
// their properties completed afterwards.
int PlaybackFakeMov::Read(StreamsData* record) {
    if (record && record->IsName("StreamsDataBlip")) {
        const QOVAudioBase audio = m_media.GetTypeAudioBase(StreamsDataMedia::Audio);
        const QOVTimeBase rate = m_media.GetTypeTimeBase(StreamsDataMedia::FrameRate);
        const int64_t frameBytes = int64_t(audio.GetChannels()) * audio.GetBytesPerSample();
        const int64_t frame = record->GetType64(StreamsDataBlip::Position);
        // A clip without sound has zero channels and so zero bytes per sample frame, which ends
        // here together with negative frame numbers.
        if (frameBytes <= 0 || frame < 0) return STREAMS_NOT_SUPPORTED;
        const int64_t count = int64_t(audio.GetSamplesForFrame(uint64_t(frame), rate));
        // For frame 1 at 30000/1001 and 48000 Hz the base node is given position 1601. With two
        // channels of 4 bytes, the size is the frame's sample count times 8.
        record->SetType64(StreamsDataBlip::Position, SamplesBefore(frame, rate, audio.GetSampleRate()));
        record->SetType64(StreamsDataBlip::Size, count * frameBytes);
        const int result = FakeFileNode::Read(record);
        // The frame number is put back whatever the result was, so a caller that reuses the record
        // after a failure does not find a sample position in it.
        record->SetType64(StreamsDataBlip::Position, frame);
        record->SetTypeTimeBase(StreamsDataBlip::TimeBase, rate);
        return result;
    }
    const int result = FakeFileNode::Read(record);
    if (result == STREAMS_OK && record && record->IsName("StreamsDataVideoImage")) {
        auto* image = static_cast<StreamsDataVideoImage*>(record);
        uint32_t tag = 0;
        // The size must be exactly 8, the length WritePlaybackClip gives a coded picture. For
        // other sizes the tag stays 0, so a full picture is not mistaken for one.
        if (image->GetPictureSize() == 8) std::memcpy(&tag, image->GetPicture(), 4);
        // The renaming applies to formats for which IsVideo holds. A coded picture in a clip of a
        // compressed format keeps that format, so FakeDecoder can take it.
        if (tag == kCodeTag &&
            StreamsFourcc(uint32_t(image->GetType64(StreamsDataVideoImage::PixelFormat))).IsVideo()) {
            image->SetType64(StreamsDataVideoImage::PixelFormat, StreamsFourccCode("XXXX"));
        }
        // The format is fetched again because it may just have become "XXXX"; the row bytes must
        // fit the format the caller will see, and are 0 when IsVideo does not hold.
        const StreamsFourcc format(uint32_t(record->GetType64(StreamsDataVideoImage::PixelFormat)));
        record->SetType64(StreamsDataVideoImage::RowBytes,
                          format.IsVideo() ? format.GetRowBytes(record->GetTypeInt(StreamsDataVideoImage::Width)) : 0);
        record->SetType64(StreamsDataVideoImage::FieldOrder, m_media.GetType64(StreamsDataMedia::FieldOrder));
        // The clip stores one start timecode, and each frame adds its number: frame 5 of a clip
        // that starts at 108000 answers 108005.
        record->SetType64(StreamsDataVideoImage::Timecode, m_media.GetType64(StreamsDataMedia::Timecode) +
                                                               record->GetType64(StreamsDataVideoImage::Frame));
        record->SetType64(StreamsDataVideoImage::DropFrame, 0);
    }
    return result;
}

void RegisterPlaybackFakeMov() {
    const FakeFileSpec spec = PlaybackMovSpec();
    // The spec is captured by value because the factory function is called long after this
    // function has returned.
    AddStreamsFileClass(spec.className.c_str(), [spec]() -> StreamsFile* { return new PlaybackFakeMov(spec); });
}

// Counts up through the samples and sits in the upper 24 bits, so a cut to 24-bit sound loses
// nothing. Sample 0 gives 256 and 512 for channels 0 and 1, sample 1 gives 768 and 1024. The
// unsigned shift wraps without overflow, and the values repeat after 8388608 samples, about 175
// seconds at 48000 Hz.
int32_t PlaybackSample(int64_t s, int c) { return int32_t(uint32_t(s * 2 + c + 1) << 8); }

// Draws in BGRA, where a pixel is four plain bytes, and converts at the end, so one drawing
// routine serves all formats the converter can produce.
bool DrawCodedPicture(StreamsDataVideoImage* image, uint32_t fourcc, int width, int height, uint32_t code) {
    StreamsDataVideoImage bgra;
    const int64_t rowBytes = int64_t(width) * 4;
    if (width < 16 * 32 || height < 9 || bgra.SetType64(StreamsDataVideoImage::Size, rowBytes * height) != STREAMS_OK)
        return false;
    bgra.SetType64(StreamsDataVideoImage::Width, width);
    bgra.SetType64(StreamsDataVideoImage::Height, height);
    bgra.SetType64(StreamsDataVideoImage::PixelFormat, StreamsFourccCode("BGRA"));
    bgra.SetType64(StreamsDataVideoImage::RowBytes, rowBytes);
    uint8_t* p = bgra.GetPicture();
    for (int64_t i = 0; i < rowBytes * height; i += 4) {
        p[i] = p[i + 1] = p[i + 2] = 0;
        p[i + 3] = 255;
    }
    uint8_t* line = p + 8 * rowBytes;
    // The highest bit is leftmost. Code 1000 has bits 9 to 5 and bit 3 set, which makes blocks 22
    // to 26 and 28 white; block 22 covers pixels 352 to 367.
    for (int k = 0; k < 32; ++k) {
        if (!((code >> (31 - k)) & 1)) continue;
        // Three bytes per pixel turn blue, green and red to white; the fourth, alpha, is already
        // 255.
        for (int x = 16 * k; x < 16 * k + 16; ++x) std::memset(line + 4 * x, 255, 3);
    }
    if (fourcc == StreamsFourccCode("BGRA")) return image->Copy(&bgra, image) == STREAMS_OK;
    StreamsImageConv converter;
    // The converter takes its output format from the target record, so this must be set before Do.
    image->SetType64(StreamsDataVideoImage::PixelFormat, fourcc);
    return converter.Do(&bgra, image) == STREAMS_OK;
}

// The io node is opened first, then connected to the writer, which gets the file and media records
// before its own Open. After that, ok turns false at the first failure and stops the loop, but
// both nodes are still closed.
bool WritePlaybackClip(const std::string& path, const PlaybackClipSpec& spec) {
    StreamsIoFile io;
    StreamsDataFile request;
    request.SetTypePath(StreamsDataFile::Path, StreamsPath(path.c_str()));
    request.SetType64(StreamsDataFile::Write, 1);
    if (io.Set(&request) != STREAMS_OK || io.Open() != STREAMS_OK) return false;
    io.Query(&request);

    // 48000 Hz with 4 bytes per sample. The same numbers stand in the SamplesBefore call and the
    // block size below and must change together with these.
    const QOVAudioBase sound(48000, 4, spec.channels, 0, 0, 1);
    StreamsDataMedia media;
    media.SetType64(StreamsDataMedia::Width, spec.width);
    media.SetType64(StreamsDataMedia::Height, spec.height);
    media.SetType64(StreamsDataMedia::VideoFormat, spec.fourcc);
    media.SetTypeTimeBase(StreamsDataMedia::FrameRate, spec.rate);
    media.SetType64(StreamsDataMedia::FieldOrder, spec.fieldOrder);
    media.SetType64(StreamsDataMedia::Timecode, spec.timecode);
    if (spec.channels > 0) media.SetTypeAudioBase(StreamsDataMedia::Audio, sound);

    PlaybackFakeMov node(PlaybackMovSpec());
    node.SetConnection(&io, StreamsFile::Connection::Io);
    node.Set(&request);
    node.Set(&media);
    bool ok = node.Open() == STREAMS_OK;
    StreamsDataVideoImage image;
    StreamsDataBlip blip;
    for (int n = 0; ok && n < spec.frames; ++n) {
        const uint32_t code = spec.codeBase + uint32_t(n);
        // An odd frame takes the coded branch even in an uncompressed clip. If a frame is listed
        // as both odd and short, odd wins, as shortening happens just in the drawn branch.
        const bool odd = std::find(spec.oddFrames.begin(), spec.oddFrames.end(), n) != spec.oddFrames.end();
        const bool cut = std::find(spec.shortFrames.begin(), spec.shortFrames.end(), n) != spec.shortFrames.end();
        if (StreamsFourcc(spec.fourcc).IsVideo() && !odd) {
            ok = DrawCodedPicture(&image, spec.fourcc, spec.width, spec.height, code);
            // Halves the byte count and leaves width and height as they are: a 720 x 486 "2vuy"
            // picture goes from 699840 to 349920 bytes.
            if (cut) ok = ok && image.SetType64(StreamsDataVideoImage::Size, image.GetPictureSize() / 2) == STREAMS_OK;
        } else {
            // A "compressed" picture: the tag and the frame code.
            ok = image.SetType64(StreamsDataVideoImage::Size, 8) == STREAMS_OK;
            if (ok) {
                std::memcpy(image.GetPicture(), &kCodeTag, 4);
                std::memcpy(image.GetPicture() + 4, &code, 4);
            }
        }
        image.SetType64(StreamsDataVideoImage::Frame, n);
        ok = ok && node.Write(&image) == STREAMS_OK;
        if (spec.channels > 0 && ok) {
            // Sample values are numbered through the whole clip, not per frame, so a gap or a
            // repeat at a frame border shows in the values. PlaybackFakeMov::Read finds the block
            // again with the same function.
            const int64_t first = SamplesBefore(n, spec.rate, 48000);
            const int64_t count = int64_t(sound.GetSamplesForFrame(uint64_t(n), spec.rate));
            ok = blip.SetType64(StreamsDataBlip::Size, count * spec.channels * 4) == STREAMS_OK;
            // The pointer is fetched after the size is set, since setting it may move the buffer.
            // If that failed, ok keeps the loop from writing through it.
            auto* samples = reinterpret_cast<int32_t*>(blip.GetSamples());
            for (int64_t i = 0; ok && i < count; ++i) {
                for (int c = 0; c < spec.channels; ++c) samples[i * spec.channels + c] = PlaybackSample(first + i, c);
            }
            blip.SetType64(StreamsDataBlip::Position, n);
            ok = ok && node.Write(&blip) == STREAMS_OK;
        }
    }
    // Close stands left of the "&&" so that it runs even after a failure. The writer goes before
    // the io node it is connected to.
    ok = node.Close() == STREAMS_OK && ok;
    ok = io.Close() == STREAMS_OK && ok;
    return ok;
}

// Repeats count from the first match up to the last code; those before or after are left out. For
// 0, 1000, 1000 repeated, 1001, 1002 with first 1000 and last 1001, the codes are 1000 and 1001
// with one repeat. If first is absent the run is empty, and if last is absent it goes on to the
// end.
PlayedRun RunBetween(const std::vector<AirFrame>& air, int64_t first, int64_t last) {
    PlayedRun run;
    size_t i = 0;
    while (i < air.size() && (air[i].repeat || air[i].code != first)) ++i;
    for (; i < air.size(); ++i) {
        if (air[i].repeat) {
            ++run.repeats;
            continue;
        }
        run.codes.push_back(air[i].code);
        if (air[i].code == last) break;
    }
    return run;
}

// Takes in the whole recording, so black frames (0) and pictures that gave no code (-1) are in the
// list as well.
std::vector<int64_t> CodesOf(const std::vector<AirFrame>& air) {
    std::vector<int64_t> codes;
    for (const AirFrame& f : air) {
        if (!f.repeat) codes.push_back(f.code);
    }
    return codes;
}

// Codec classes and the log are global, so a scope starts by emptying both. Two scopes alive at
// once would clear each other's decoders.
FakeDecoderScope::FakeDecoderScope() {
    ClearStreamsCodecClassesForTesting();
    std::lock_guard<std::mutex> lock(Decoders().mutex);
    Decoders().asked.clear();
}

FakeDecoderScope::~FakeDecoderScope() { ClearStreamsCodecClassesForTesting(); }

// Each node made by the factory gets its own copy of the spec. The name is kept as a bare pointer
// and relies on the class table staying in place.
void FakeDecoderScope::Add(const FakeDecoderSpec& spec) {
    const char* name = kStreamsCodecClasses[0];
    AddStreamsCodecClass(name, [name, spec]() -> StreamsLib* { return new FakeDecoder(name, spec); });
}

std::vector<uint32_t> FakeDecoderScope::Asked() const {
    std::lock_guard<std::mutex> lock(Decoders().mutex);
    return Decoders().asked;
}

FakeScreen::FakeScreen(int width, int height) : m_width(width), m_height(height) { SetName("FakeScreen"); }

int FakeScreen::Query(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataWindow")) return StreamsLib::Query(record);
    record->SetType64(StreamsDataWindow::Width, m_width);
    record->SetType64(StreamsDataWindow::Height, m_height);
    return STREAMS_OK;
}

// Keeps a summary instead of the picture, so the caller's frame need not outlive the call. The
// code is read before the lock is taken, which keeps the locked part short.
int FakeScreen::Write(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataFrame")) return StreamsLib::Write(record);
    auto* image = static_cast<StreamsDataVideoImage*>(
        static_cast<StreamsDataFrame*>(record)->FindData("StreamsDataVideoImage", 0));
    if (!image) return STREAMS_NO_VIDEO;
    Shown shown{uint32_t(image->GetType64(StreamsDataVideoImage::PixelFormat)),
                image->GetTypeInt(StreamsDataVideoImage::Width), image->GetTypeInt(StreamsDataVideoImage::Height),
                ReadFrameCode(image)};
    QOVAutoLock lock(&m_lock);
    m_shown.push_back(shown);
    return STREAMS_OK;
}

std::vector<FakeScreen::Shown> FakeScreen::Previews() const {
    QOVAutoLock lock(&m_lock);
    return m_shown;
}

// The factory scope has to exist before the fake reader is registered in it.
void PlaybackRig::SetUp() {
    CardSimTest::SetUp();
    m_files = std::make_unique<FakeFileFactoryScope>();
    RegisterPlaybackFakeMov();
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Names of parameterised tests contain slashes, which would split the folder:
    // "Files/Rig.Plays/0" becomes "Files_Rig.Plays_0".
    std::replace(name.begin(), name.end(), '/', '_');
    m_folder = TestOutputFolder(name);
    m_card = AddPreset("heron");
}

void PlaybackRig::TearDown() {
    // The engine holds plain pointers to the clip and the device, so it has to go first. The file
    // factory scope outlives the clip made from it, and the simulation goes last.
    m_engine.reset();
    m_clip.reset();
    m_device.reset();
    m_files.reset();
    CardSimTest::TearDown();
}

// The nodes are dropped before the simulated machine they run on is reset. The folder and the
// registered reader stay, so the next MakeClip writes over the same clip.mov.
void PlaybackRig::Restart() {
    m_engine.reset();
    m_clip.reset();
    m_device.reset();
    sim().Reset();
    sim().SetClockMode(SimClockMode::kManual);
    m_card = AddPreset("heron");
}

// The device is set, opened and started before the sink is configured, and the clock mode comes
// last. A failed ASSERT leaves just this function, so a caller that must not go on has to check
// for a fatal failure itself.
void PlaybackRig::SetUpCard(int pixelFormat, int videoFormat, size_t keepFrames, SimClockMode clock,
                            const std::string& sinkDirectory) {
    m_device = std::make_unique<StreamsDevice2Jux2>();
    StreamsDataDevice settings;
    FillDeviceRecord(&settings, 0, kTestKey, 1, 1 | 4 | 8, pixelFormat, videoFormat);
    ASSERT_EQ(m_device->Set(&settings), STREAMS_OK);
    ASSERT_EQ(m_device->OpenDevice(1), STREAMS_OK);
    StreamsDataControl setUp(StreamsDataControl::Command, kCommandStartDevice);
    ASSERT_EQ(m_device->Write(&setUp), STREAMS_OK);
    SimSinkConfig sink;
    sink.keepFrames = keepFrames;
    sink.directory = sinkDirectory;
    ASSERT_TRUE(sim().ConfigureSink(m_card, 0, sink));
    ASSERT_TRUE(sim().SetClockMode(clock));
}

void PlaybackRig::MakeClip(const PlaybackClipSpec& spec) {
    // WaitOnAir needs codeBase from here. OpenClip on its own leaves the spec of the previous clip
    // in place.
    m_spec = spec;
    const std::string path = m_folder + "/clip.mov";
    ASSERT_TRUE(WritePlaybackClip(path, spec));
    OpenClip(path);
}

void PlaybackRig::OpenClip(const std::string& path) {
    m_clip = std::make_unique<StreamsClip>();
    StreamsDataFile request;
    request.SetTypePath(StreamsDataFile::Path, StreamsPath(path.c_str()));
    request.SetType64(StreamsDataFile::Read, 1);
    ASSERT_EQ(m_clip->Set(&request), STREAMS_OK);
    ASSERT_EQ(m_clip->Open(), STREAMS_OK);
}

// The engine receives plain pointers: screen, pack and log stay the caller's and must outlive it.
// Nodes that are absent are skipped, so a test can open the engine without a card or a clip to see
// its answer.
int PlaybackRig::OpenEngine(StreamsLib* screen, StreamsLib* pack, StreamsLib* log,
                            std::unique_ptr<EnginePlayback> engine) {
    m_engine = engine ? std::move(engine) : std::make_unique<EnginePlayback>();
    if (m_device) m_engine->SetConnection(m_device.get(), EnginePlayback::Connection::Device);
    if (m_clip) m_engine->SetConnection(m_clip.get(), EnginePlayback::Connection::Clip);
    if (screen) m_engine->SetConnection(screen, EnginePlayback::Connection::Screen);
    if (pack) m_engine->SetConnection(pack, EnginePlayback::Connection::Pack);
    if (log) m_engine->SetConnection(log, EnginePlayback::Connection::Log);
    return m_engine->Open();
}

void PlaybackRig::SetRange(int64_t in, int64_t out, bool loop, int64_t first, int64_t last) {
    StreamsDataFramework settings;
    // Starts from the engine's present settings, so the fields not named here keep their values
    // when the record is set again.
    m_engine->Query(&settings);
    settings.SetType64(StreamsDataFramework::In, in);
    settings.SetType64(StreamsDataFramework::Out, out);
    settings.SetType64(StreamsDataFramework::Loop, loop ? StreamsDataFramework::kLoopOn : 0);
    settings.SetType64(StreamsDataFramework::MediaFirst, first);
    settings.SetType64(StreamsDataFramework::MediaLast, last);
    m_engine->Set(&settings);
}

int PlaybackRig::Command(int command, int64_t argument, int64_t speed, int64_t startTime) {
    StreamsDataControl control(StreamsDataControl::Command, command, StreamsDataControl::Argument, argument);
    control.SetType64(StreamsDataControl::Speed, speed);
    control.SetType64(StreamsDataControl::Time, startTime);
    return m_engine->Write(&control);
}

int64_t PlaybackRig::StatusFrame() {
    StreamsDataFrameworkStatus status;
    m_engine->Query(&status);
    return status.GetType64(StreamsDataFrameworkStatus::CurrentFrame);
}

bool PlaybackRig::Playing() {
    StreamsDataFrameworkStatus status;
    m_engine->Query(&status);
    return status.GetType64(StreamsDataFrameworkStatus::State) == kEngineStateRunning;
}

// The condition is tested before the clock, so one that already holds succeeds even with a timeout
// of 0.
bool PlaybackRig::WaitFor(const std::function<bool()>& condition, int timeoutMs) {
    Stopwatch watch;
    while (!condition()) {
        if (watch.Ms() > timeoutMs) return false;
        QOVTime::SleepMilliseconds(2);
    }
    return true;
}

// Also answers true at once when playback has not begun yet, so start it, and see it running,
// before calling this.
bool PlaybackRig::WaitPlayEnded(int timeoutMs) {
    return WaitFor([this] { return !Playing(); }, timeoutMs);
}

bool PlaybackRig::WaitOnAir(int64_t code, int timeoutMs) {
    return WaitFor(
        [&] {
            // The frame on air reaches the sink when it leaves the air: look
            // at the card's stamp instead, through the engine's status.
            for (const AirFrame& f : Air()) {
                if (f.code == code) return true;
            }
            // The status counts clip frames while codes start at codeBase: waiting for 1005 with a
            // codeBase of 1000 looks for frame 5.
            return StatusFrame() == code - int64_t(m_spec.codeBase);
        },
        timeoutMs);
}

void PlaybackRig::Finish() {
    if (m_engine) m_engine->Close();
    // The result is dropped, so a ring still running after 5 seconds does not fail the test here;
    // the last frame would just be absent from Air.
    WaitFor([this] { return sim().RingState(m_card, 0).state == 0; }, 5000);
}

std::vector<AirFrame> PlaybackRig::Air() { return AirFramesOf(m_card, 0); }

// A frame keeps the code -1 when the sink held no video for it or its format could not be
// converted for reading.
std::vector<AirFrame> AirFramesOf(SimCardId card, uint32_t channel) {
    std::vector<AirFrame> air;
    // The sink's copy is ours: its pictures move into the answer, not copied
    // again (a playout test keeps some 200 MB of them).
    std::vector<SimSinkFrame> frames = SimSystem::Get().SinkFrames(card, channel);
    air.reserve(frames.size());
    for (SimSinkFrame& f : frames) {
        AirFrame a;
        a.repeat = f.record.repeat;
        a.time = f.record.time;
        a.stamp = f.record.stamp;
        std::memcpy(a.rp188, f.record.rp188, sizeof a.rp188);
        // The card's format numbers start one below the framework's.
        a.pixelFormat = f.layout.frameBuffer + 1;
        a.audio = std::move(f.audio);
        a.audioChannels = f.audioChannels;
        StreamsDataVideoImage image;
        if (image.SetType64(StreamsDataVideoImage::Size, int64_t(f.video.size())) == STREAMS_OK && !f.video.empty()) {
            std::memcpy(image.GetPicture(), f.video.data(), f.video.size());
            const uint32_t fourcc = FourccFromPixelFormat(int(a.pixelFormat));
            image.SetType64(StreamsDataVideoImage::Width, f.layout.width);
            image.SetType64(StreamsDataVideoImage::Height, f.layout.StoredLines());
            image.SetType64(StreamsDataVideoImage::PixelFormat, fourcc);
            image.SetType64(StreamsDataVideoImage::RowBytes, f.layout.pitch);
            image.SetType64(StreamsDataVideoImage::VancLines, f.layout.vancLines);
            // ReadFrameCode is given these three formats directly; pictures in others go through
            // the converter first.
            const uint32_t base = StreamsFourcc(fourcc).GetBaseFourcc();
            if (base == StreamsFourccCode("2vuy") || base == StreamsFourccCode("v210") ||
                base == StreamsFourccCode("BGRA")) {
                a.code = ReadFrameCode(&image);
            } else {
                // Read through "BGRA".
                StreamsImageConv converter;
                StreamsDataVideoImage bgra;
                bgra.SetType64(StreamsDataVideoImage::PixelFormat, StreamsFourccCode("BGRA"));
                if (converter.Do(&image, &bgra) == STREAMS_OK) {
                    // The converted picture is a new record, so the number of VANC lines has to be
                    // handed on for the code's line to be found.
                    bgra.SetType64(StreamsDataVideoImage::VancLines, f.layout.vancLines);
                    a.code = ReadFrameCode(&bgra);
                }
            }
        }
        // Moved out just now because the picture above was copied from it; moved earlier, f.video
        // would have been empty.
        a.video = std::move(f.video);
        air.push_back(std::move(a));
    }
    return air;
}
