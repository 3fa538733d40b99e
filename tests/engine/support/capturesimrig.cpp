/*
 * Runs a capture from a simulated card through the device node and the engine, then reads the
 * finished movie back for checking. Open prepares the card without a signal, sets up the device
 * and opens the engine; a clip can then be opened and recording asked for before StartInput brings
 * the first picture. Size, rate and clip media are worked out from the stored configuration at
 * each call, so they follow a ChangeFormat. The free functions at the end use ffprobe and ffmpeg
 * to turn a file into frame codes and samples, and work out gaps and expected sample counts.
 */
#include "tests/engine/support/capturesimrig.h"

#include "card/deviceformatmap.h"
#include "driver/sim/simsignal.h"
#include "streams/records/dataclip.h"
#include "streams/records/datadevice.h"
#include "streams/records/datafile.h"
#include "system/mediaformat.h"
#include "tests/card/support/devicesim.h"
#include "tests/support/filerange.h"
#include "tests/support/mediaprobe.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/timecode.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int64_t kFeatures = 1 | 4 | 8;  // enable, audio, timecode

// Lets FFmpeg turn the text into a frame count at the given rate, including drop-frame counting
// when the text has a semicolon before the frames: 01:00:00;00 at 30000/1001 is 107892. Text that
// can't be parsed gives 0, the same as midnight.
uint32_t TimecodeCount(const char* text, const QOVTimeBase& rate) {
    AVTimecode tc;
    const AVRational r{int(rate.GetFrameTimeScale()), int(rate.GetFrameDuration())};
    if (av_timecode_init_from_string(&tc, r, text, nullptr) < 0) return 0;
    return uint32_t(tc.start);
}

}  // namespace

// The rig owns the engine passed in and destroys it; null asks for a plain one.
SimCaptureRig::SimCaptureRig(EngineCapture* e) : engine(e ? e : new EngineCapture) {}

SimCaptureRig::~SimCaptureRig() {
    // The order matters: a write held at the gate would keep the engine's Close waiting, the
    // engine must let go before the clip and device it is connected to are closed, and the
    // simulator is reset only when the device no longer uses its card.
    gate.OpenGate();
    if (engine) engine->Close();
    engine.reset();
    clip.Close();
    device.Close();
    SimSystem::Get().Reset();
}

bool SimCaptureRig::Open(const SimCaptureConfig& config) {
    m_config = config;
    SimSystem& sim = SimSystem::Get();
    sim.Reset();
    sim.SetClockMode(SimClockMode::kManual);
    card = sim.AddCard(config.preset);
    EXPECT_NE(card, 0);
    // EXPECT only notes the failure and carries on, so each step the rest depends on also needs
    // its own return.
    if (card == 0) return false;
    // No signal yet: the ring runs empty until StartInput.
    sim.SetNoSignal(card, 1);

    StreamsDataDevice settings;
    FillDeviceRecord(&settings, 0, kKey, 2, kFeatures, config.pixelFormat, config.videoFormat);
    EXPECT_EQ(device.Set(&settings), STREAMS_OK);
    const int opened = device.OpenDevice(1);
    EXPECT_EQ(opened, STREAMS_OK);
    if (opened != STREAMS_OK) return false;
    // The settings above must be in place and the device open before this command starts it.
    StreamsDataControl setup(StreamsDataControl::Command, kCommandStartDevice);
    const int setUp = device.Write(&setup);
    EXPECT_EQ(setUp, STREAMS_OK);
    if (setUp != STREAMS_OK) return false;

    engine->SetConnection(&device, EngineCapture::Connection::Device);
    engine->SetConnection(&gate, EngineCapture::Connection::Clip);
    // The engine gets its media before it is opened. A refusal is noted here, but only the result
    // of Open decides what the rig reports.
    EXPECT_EQ(SetEngineMedia(), STREAMS_OK);
    const int started = engine->Open();
    EXPECT_EQ(started, STREAMS_OK);
    m_opened = started == STREAMS_OK;
    // Kept for StartInput, which therefore has to come after Open.
    m_timecodeStart = TimecodeCount(config.timecode, Rate());
    return m_opened;
}

StreamsDataMedia SimCaptureRig::ClipMedia() const {
    // The clip's FourCC and channel count have their own settings and may differ from what the
    // device delivers; raster, scan mode and rate follow the video format.
    StreamsDataMedia media = CaptureMedia(Width(), Height(), m_config.clipFourcc,
                                          QOVVideoFormat(m_config.videoFormat).GetScanMode(),
                                          QOVAudioBase(48000, 4, m_config.clipChannels, 0, 0, 1));
    media.SetTypeTimeBase(StreamsDataMedia::FrameRate, Rate());
    return media;
}

int SimCaptureRig::SetEngineMedia() {
    StreamsDataMedia media = ClipMedia();
    return engine->Set(&media);
}

bool SimCaptureRig::ChangeFormat(int videoFormat) {
    // As a set-up page does: the device is set up again in the new format.
    StreamsDataDevice settings;
    FillDeviceRecord(&settings, 0, kKey, 2, kFeatures, m_config.pixelFormat, videoFormat);
    EXPECT_EQ(device.Set(&settings), STREAMS_OK);
    StreamsDataControl setup(StreamsDataControl::Command, kCommandStartDevice);
    const int setUp = device.Write(&setup);
    EXPECT_EQ(setUp, STREAMS_OK);
    if (setUp != STREAMS_OK) return false;
    // Stored only after the device has taken the format, and before SetEngineMedia, which works
    // out the new raster and rate from it. The simulated input keeps its old signal until
    // StartInput is called again.
    m_config.videoFormat = videoFormat;
    const int set = SetEngineMedia();
    EXPECT_EQ(set, STREAMS_OK);
    return set == STREAMS_OK;
}

int SimCaptureRig::OpenClip(const std::string& path) {
    StreamsDataClip settings;
    settings.SetType64(StreamsDataClip::WriteCaptions, m_config.captions ? 1 : 0);
    clip.Set(&settings);
    // The same media as the engine was given, so the file is laid out for the frames the engine
    // will write. Settings, media and path all go in before Open, whose answer is the one
    // returned.
    StreamsDataMedia media = ClipMedia();
    clip.Set(&media);
    StreamsDataFile request;
    request.SetTypePath(StreamsDataFile::Path, StreamsPath(path.c_str()));
    request.SetType64(StreamsDataFile::Write, 1);
    clip.Set(&request);
    return clip.Open();
}

int SimCaptureRig::Record(int64_t frameLimit, int64_t startTime, int64_t timecodeBase) {
    StreamsDataControl record(StreamsDataControl::Command, kCommandRecord);
    record.SetType64(StreamsDataControl::Argument, timecodeBase);
    record.SetType64(StreamsDataControl::Limit, frameLimit);
    record.SetType64(StreamsDataControl::Time, startTime);
    record.SetType64(StreamsDataControl::PreviewRate, m_config.previewRate);
    return engine->Write(&record);
}

bool SimCaptureRig::StartInput() {
    SimInputConfig input;
    // The simulator counts formats in the card's numbering, not the framework's, so the number is
    // converted first.
    input.format = uint32_t(QOVVideoFormatJux2::ToCard(m_config.videoFormat));
    input.timecodeStart = m_timecodeStart;
    input.dropFrame = true;
    input.firstFrame = m_config.firstCode;
    input.audioCounter = true;
    SimSystem& sim = SimSystem::Get();
    const bool set = sim.SetInput(card, 1, input);
    EXPECT_TRUE(set);
    // Open left the clock in manual mode. It changes to the configured mode only now that the
    // input is in place.
    const bool clocked = sim.SetClockMode(m_config.clock, m_config.scale);
    EXPECT_TRUE(clocked);
    return set && clocked;
}

int SimCaptureRig::Stop() {
    StreamsDataControl stop(StreamsDataControl::Command, kCommandStop);
    return engine->Write(&stop);
}

int SimCaptureRig::CloseClip() { return clip.Close(); }

int64_t SimCaptureRig::Status(int index) {
    StreamsDataFrameworkStatus status;
    engine->Query(&status);
    // The record is new for each call, so a query that fills nothing in yields the record's
    // default and not an older value.
    return status.GetType64(index);
}

bool SimCaptureRig::WaitForStatus(int index, int64_t value, int ms) {
    // Waits for the exact value; one that is passed between two polls goes unnoticed, so this
    // suits states and final counts better than running ones.
    return WaitUntil([&] { return Status(index) == value; }, ms);
}

int SimCaptureRig::Width() const { return QOVVideoFormat(m_config.videoFormat).GetWidth(); }
int SimCaptureRig::Height() const { return QOVVideoFormat(m_config.videoFormat).GetHeight(); }
QOVTimeBase SimCaptureRig::Rate() const { return QOVVideoFormat(m_config.videoFormat).GetTimeBase(); }

uint32_t SimCaptureRig::DroppedByCard() { return SimSystem::Get().RingState(card, 2).dropped; }

std::vector<int64_t> FileFrameCodes(const std::string& path, std::string* err) {
    // Line 8 of each picture, 32 blocks of 16 pixels.
    constexpr int kWidth = 512;
    // The picture must be at least 512 pixels wide and 9 lines high for this crop. The single line
    // keeps the output small, and 4:2:2 keeps its chroma at full height.
    const CommandResult r = RunCommand({"ffmpeg", "-v", "error", "-i", path, "-map", "0:v:0", "-vf",
                                        "crop=512:1:0:8", "-f", "rawvideo", "-pix_fmt", "yuv422p10le", "-"});
    if (err) *err = r.err;
    std::vector<int64_t> codes;
    if (r.exitCode != 0) return codes;
    // Y, then Cb and Cr at half width, 16 bits a sample.
    const size_t frameBytes = size_t(kWidth) * 2 + size_t(kWidth / 2) * 2 * 2;
    for (size_t at = 0; at + frameBytes <= r.out.size(); at += frameBytes) {
        const uint8_t* y = reinterpret_cast<const uint8_t*>(r.out.data()) + at;
        int64_t code = 0;
        for (int k = 0; k < 32 && code >= 0; ++k) {
            // Samples the middle of each block, away from edges that compression may have blurred.
            const int x = 16 * k + 8;
            const int luma = y[2 * x] | y[2 * x + 1] << 8;
            // Dark is 0 and bright is 1, highest bit first, so blocks ending in dark, bright,
            // dark, bright after all dark ones give 5. A luma in between makes the whole code -1
            // and ends the loop; 32 bits in an int64_t can't turn negative by themselves.
            if (luma > 160 && luma < 800) code = -1;
            else code = code << 1 | (luma >= 800 ? 1 : 0);
        }
        codes.push_back(code);
    }
    return codes;
}

SoundTracks FileSoundTracks(const std::string& path, std::string* err) {
    SoundTracks tracks;
    const std::vector<ProbeSection> streams = ProbeSections(Ffprobe(path, {"-show_streams"}, err), "STREAM");
    for (const ProbeSection& s : streams) {
        if (s.Get("codec_type") != "audio") continue;
        tracks.channels.push_back(std::atoi(s.Get("channels").c_str()));
        tracks.sampleRates.push_back(std::atoi(s.Get("sample_rate").c_str()));
    }
    if (tracks.channels.empty()) return tracks;
    // One pass of FFmpeg over the movie writes every track to a file of its
    // own: a capture of a few hundred pictures is read once, not once a
    // track.
    char folder[] = "/tmp/soundtracksXXXXXX";
    if (!mkdtemp(folder)) {
        if (err) *err += "no folder for the sound tracks";
        return tracks;
    }
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-nostdin", "-i", path};
    std::vector<std::string> files;
    // Track t here is the t-th audio stream for ffmpeg as well, because the probe lists streams in
    // file order and the others were skipped.
    for (size_t t = 0; t < tracks.channels.size(); ++t) {
        files.push_back(std::string(folder) + "/" + std::to_string(t) + ".raw");
        argv.insert(argv.end(), {"-map", "0:a:" + std::to_string(t), "-f", "s32le", "-acodec", "pcm_s32le",
                                 files.back()});
    }
    const CommandResult r = RunCommand(argv);
    if (r.exitCode != 0 && err) *err += r.err;
    for (const std::string& file : files) {
        struct stat info = {};
        // A missing file gives an empty track instead of none, so samples stays in step with
        // channels even when ffmpeg fails.
        const std::vector<uint8_t> bytes =
            stat(file.c_str(), &info) == 0 ? ReadFileRange(file, 0, int64_t(info.st_size)) : std::vector<uint8_t>();
        std::vector<int32_t> samples(bytes.size() / 4);
        if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
        tracks.samples.push_back(std::move(samples));
        // Each file has to go, since rmdir removes only an empty folder.
        unlink(file.c_str());
    }
    rmdir(folder);
    return tracks;
}

std::vector<uint8_t> InterleaveTracks(const SoundTracks& tracks) {
    int channels = 0;
    size_t frames = SIZE_MAX;
    for (size_t t = 0; t < tracks.samples.size(); ++t) {
        channels += tracks.channels[t];
        const size_t n = tracks.channels[t] > 0 ? tracks.samples[t].size() / size_t(tracks.channels[t]) : 0;
        // The shortest track sets the length, so every output frame has a sample for each channel.
        frames = std::min(frames, n);
    }
    if (channels == 0 || frames == SIZE_MAX) return {};
    std::vector<uint8_t> out(frames * size_t(channels) * 4);
    auto* words = reinterpret_cast<int32_t*>(out.data());
    for (size_t i = 0; i < frames; ++i) {
        int c = 0;
        for (size_t t = 0; t < tracks.samples.size(); ++t) {
            for (int k = 0; k < tracks.channels[t]; ++k) {
                const size_t from = i * size_t(tracks.channels[t]) + size_t(k);
                // With a stereo and a mono track, frame 1 fills words 3 and 4 from stereo samples
                // 2 and 3, and word 5 from mono sample 1.
                words[i * size_t(channels) + size_t(c++)] = tracks.samples[t][from];
            }
        }
    }
    return out;
}

int64_t CadenceSamples(int64_t first, int64_t last, const QOVTimeBase& rate) {
    // Both ends are included: frames 0 to 4 are the samples before frame 5 less those before frame
    // 0. Subtracting running totals avoids adding up a rounding error for each frame.
    return int64_t(SimAudioSamplesBefore(uint64_t(last) + 1, uint64_t(rate.GetFrameTimeScale()),
                                         uint64_t(rate.GetFrameDuration())) -
                   SimAudioSamplesBefore(uint64_t(first), uint64_t(rate.GetFrameTimeScale()),
                                         uint64_t(rate.GetFrameDuration())));
}

int64_t CodeGaps(const std::vector<int64_t>& codes) {
    int64_t gaps = 0;
    for (size_t i = 1; i < codes.size(); ++i) {
        // Codes 10, 11, 14 count 2 missing. Repeats and steps backwards add nothing.
        if (codes[i] > codes[i - 1] + 1) gaps += codes[i] - codes[i - 1] - 1;
    }
    return gaps;
}
