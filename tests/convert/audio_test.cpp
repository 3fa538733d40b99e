// The audio nodes: the sample conversion table, the level meter against a
// reference RMS, and the tone generator's frequency and phase.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "convert/audioanalyze.h"
#include "convert/audioconv.h"
#include "convert/audiopattern.h"
#include "streams/records/dataanalyze.h"
#include "streams/records/datablip.h"
#include "streams/records/databuffer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// rate, bytes, channels, big-endian, float, interleaved
QOVAudioBase Format(int bytes, int channels, bool bigEndian = false, bool isFloat = false, bool interleaved = true,
                    uint32_t rate = 48000) {
    return QOVAudioBase(rate, bytes, channels, bigEndian, isFloat, interleaved);
}

void Fill(StreamsDataBlip& blip, const QOVAudioBase& format, const Bytes& bytes) {
    blip.SetTypeAudioBase(StreamsDataBlip::Audio, format);
    // The size comes before the copy, because GetSamples must point at room for that many bytes.
    // An empty input skips the copy altogether.
    blip.SetType64(StreamsDataBlip::Size, int64_t(bytes.size()));
    if (!bytes.empty()) std::memcpy(blip.GetSamples(), bytes.data(), bytes.size());
}

Bytes Samples(const StreamsDataBlip& blip) {
    return Bytes(blip.GetSamples(), blip.GetSamples() + blip.GetSamplesSize());
}

Bytes FloatBytes(std::initializer_list<float> values, bool bigEndian = false) {
    Bytes out(4 * values.size());
    size_t at = 0;
    for (float f : values) {
        uint8_t b[4];
        std::memcpy(b, &f, 4);
        // On a little-endian host b already holds the low byte first, so big-endian output just
        // reverses it: 1.0f is 00 00 80 3F, or 3F 80 00 00 reversed.
        for (int k = 0; k < 4; ++k) out[at++] = b[bigEndian ? 3 - k : k];
    }
    return out;
}

TEST(AudioConvTest, ConversionTable) {
    struct Case {
        const char* name;
        QOVAudioBase from;
        Bytes in;
        QOVAudioBase to;
        Bytes expected;
    };
    // The rules behind the expected bytes: narrowing keeps the high bytes without rounding, so
    // 24-bit 01 02 03 becomes 02 03. Widening fills the new low bytes with the sample's lowest
    // byte, so 0x1234 becomes 0x12343434. Float 1.0 is held at 0x7FFFFFFF, while -1.0 is
    // 0x80000000. Surplus channels are dropped from the end and added ones are zero. Planar data
    // holds all samples of one channel before the next.
    const Case cases[] = {
        {"16 LE to 32 LE", Format(2, 1), {0x34, 0x12}, Format(4, 1), {0x34, 0x34, 0x34, 0x12}},
        {"16 LE to 16 BE", Format(2, 2), {1, 2, 3, 4}, Format(2, 2, true), {2, 1, 4, 3}},
        {"16 BE to 24 LE", Format(2, 1, true), {0x12, 0x34}, Format(3, 1), {0x34, 0x34, 0x12}},
        {"24 LE to 16 LE", Format(3, 1), {1, 2, 3}, Format(2, 1), {2, 3}},
        {"24 BE to 32 LE", Format(3, 1, true), {1, 2, 3}, Format(4, 1), {3, 3, 2, 1}},
        {"24 LE to 24 BE", Format(3, 1), {1, 2, 3}, Format(3, 1, true), {3, 2, 1}},
        {"32 BE to 24 LE", Format(4, 1, true), {1, 2, 3, 4}, Format(3, 1), {3, 2, 1}},
        {"32 LE to 8", Format(4, 1), {1, 2, 3, 4}, Format(1, 1), {4}},
        {"8 to 16 BE", Format(1, 1), {0x7F}, Format(2, 1, true), {0x7F, 0x7F}},
        {"32 LE to 32 LE", Format(4, 1), {1, 2, 3, 4}, Format(4, 1), {1, 2, 3, 4}},
        {"float to 32",
         Format(4, 3, false, true),
         FloatBytes({1.0f, -1.0f, 0.5f}),
         Format(4, 3),
         {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0x80, 0, 0, 0, 0x40}},
        {"float BE to 16 LE", Format(4, 1, true, true), FloatBytes({-0.5f}, true), Format(2, 1), {0x00, 0xC0}},
        {"16 LE to float",
         Format(2, 2),
         {0x00, 0x40, 0x00, 0x80},
         Format(4, 2, false, true),
         FloatBytes({0.5f, -1.0f})},
        {"24 LE to float BE", Format(3, 1), {0, 0, 0xC0}, Format(4, 1, true, true), FloatBytes({-0.5f}, true)},
        {"float LE to float BE", Format(4, 1, false, true), FloatBytes({0.25f}), Format(4, 1, true, true),
         FloatBytes({0.25f}, true)},
        {"4 channels to 2", Format(2, 4), {1, 1, 2, 2, 3, 3, 4, 4}, Format(2, 2), {1, 1, 2, 2}},
        {"2 channels to 4", Format(2, 2), {1, 1, 2, 2}, Format(2, 4), {1, 1, 2, 2, 0, 0, 0, 0}},
        {"interleaved to planar",
         Format(2, 2),
         {1, 1, 2, 2, 3, 3, 4, 4},
         Format(2, 2, false, false, false),
         {1, 1, 3, 3, 2, 2, 4, 4}},
        {"planar 2 to interleaved 3 BE",
         Format(2, 2, false, false, false),
         {1, 2, 3, 4, 5, 6, 7, 8},
         Format(2, 3, true),
         {2, 1, 6, 5, 0, 0, 4, 3, 8, 7, 0, 0}},
    };
    // One converter serves all cases, so anything it wrongly kept from one pair of formats would
    // show in the next.
    StreamsAudioConv conv;
    for (const Case& c : cases) {
        StreamsDataBlip source, target;
        Fill(source, c.from, c.in);
        // Set on the source alone; the target is given just a format. Finding these values on the
        // target shows that the conversion carried them over.
        source.SetType64(StreamsDataBlip::Position, 4800);
        source.SetTypeTimeBase(StreamsDataBlip::TimeBase, QOVTimeBase(25, 1));
        target.SetTypeAudioBase(StreamsDataBlip::Audio, c.to);
        ASSERT_EQ(STREAMS_OK, conv.Do(&source, &target)) << c.name;
        EXPECT_EQ(c.expected, Samples(target)) << c.name;
        EXPECT_EQ(4800, target.GetType64(StreamsDataBlip::Position)) << c.name;
        EXPECT_TRUE(target.GetTypeTimeBase(StreamsDataBlip::TimeBase) == QOVTimeBase(25, 1)) << c.name;
    }
}

TEST(AudioConvTest, WhatItCannotConvertIsRefusedAndNothingWritten) {
    StreamsAudioConv conv;
    const struct {
        const char* name;
        QOVAudioBase from, to;
    } cases[] = {
        {"44.1 kHz to 48 kHz", Format(2, 2, false, false, true, 44100), Format(2, 2)},
        {"8-byte integers", Format(8, 1), Format(2, 1)},
        {"to 8-byte floats", Format(2, 1), Format(8, 1, false, true)},
        {"3-byte floats", Format(3, 1, false, true), Format(2, 1)},
        {"no sample size", Format(0, 1), Format(2, 1)},
    };
    for (const auto& c : cases) {
        StreamsDataBlip source, target;
        // 48 bytes are a whole number of sample frames in the source formats that have a size (4,
        // 8, 2 and 3 bytes a frame), so the refusal comes from the format and not from a cut
        // sample.
        Fill(source, c.from, Bytes(48, 0x11));
        target.SetTypeAudioBase(StreamsDataBlip::Audio, c.to);
        EXPECT_EQ(STREAMS_NOT_SUPPORTED, conv.Do(&source, &target)) << c.name;
        // The target still has no samples, so the refusal came before any room was made in it.
        EXPECT_EQ(0, target.GetSamplesSize()) << c.name;
    }
    // A supported format on both sides but no samples in the source is refused as well, and so is
    // a source record that is not audio.
    StreamsDataBlip empty, target;
    target.SetTypeAudioBase(StreamsDataBlip::Audio, Format(2, 2));
    empty.SetTypeAudioBase(StreamsDataBlip::Audio, Format(2, 2));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, conv.Do(&empty, &target));
    StreamsDataBuffer other;
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, conv.Do(&other, &target));
}

// ------------------------------------------------------------ level meter

// The level of one channel by hand: the loudest of the whole 64-frame
// blocks the meter reads, as dB of full scale plus 3.
double ReferenceLevel(const std::vector<double>& samples) {
    const size_t frames = samples.size();
    if (frames <= 64) return -std::numeric_limits<double>::infinity();
    // A block counts when at least one more frame follows it: 65 to 128 frames give one block, 129
    // give two, and 1920 give 1855 / 64 + 1 = 29.
    const size_t blocks = (frames - 65) / 64 + 1;
    double loudest = 0.0;
    for (size_t b = 0; b < blocks; ++b) {
        double sum = 0.0;
        for (size_t i = 64 * b; i < 64 * (b + 1); ++i) sum += samples[i] * samples[i];
        loudest = std::max(loudest, sum);
    }
    // A steady 0.5 has an RMS of 0.5 and reads -6.02 + 3 = -3.02. Silence is minus infinity, the
    // same as a run too short for a block.
    return loudest > 0.0 ? 20.0 * std::log10(std::sqrt(loudest / 64.0)) + 3.0
                         : -std::numeric_limits<double>::infinity();
}

// Writes values (full scale 1) as samples of a format, channel by channel.
Bytes Encode(const std::vector<std::vector<double>>& channels, const QOVAudioBase& f) {
    // The first channel sets the length, so all channels must be equally long and there must be at
    // least one.
    const size_t frames = channels[0].size();
    const int bytes = f.GetBytesPerSample(), count = f.GetChannels();
    Bytes out(frames * size_t(count * bytes));
    for (int c = 0; c < count; ++c) {
        for (size_t i = 0; i < frames; ++i) {
            // Interleaved samples go frame by frame, planar ones channel by channel. In 16-bit
            // stereo of 1920 frames, channel 1 of frame 3 is at byte 14 interleaved and at byte
            // 3846 planar.
            const size_t at = f.GetSampleFlag() ? (i * count + size_t(c)) * bytes : (size_t(c) * frames + i) * bytes;
            uint8_t le[4];
            const double v = channels[size_t(c)][i];
            if (f.GetFloat()) {
                const float x = float(v);
                std::memcpy(le, &x, 4);
            } else {
                const double scale = bytes == 2 ? 32768.0 : bytes == 3 ? 8388607.0 : 2147483648.0;
                // The cap keeps +1.0 from wrapping to the most negative value: in 16 bits it
                // becomes 32767 and not 32768. -1.0 needs no cap there, as -32768 fits.
                const int64_t n = std::llround(std::min(v * scale, scale - 1));
                for (int k = 0; k < 4; ++k) le[k] = uint8_t(uint64_t(n) >> (8 * k));
            }
            // Only the bytes of the sample's size are taken from le. Big-endian reverses within
            // that size, so a 24-bit sample is written as le[2], le[1], le[0].
            for (int k = 0; k < bytes; ++k) out[at + size_t(k)] = f.GetBigEndian() ? le[bytes - 1 - k] : le[k];
        }
    }
    return out;
}

// Gives the values that the samples written by Encode really stand for. The reference level is
// then worked out from what the meter sees, and rounding to 16 bits does not use up the tolerance.
std::vector<double> Quantised(const std::vector<double>& v, const QOVAudioBase& f) {
    if (f.GetFloat()) {
        std::vector<double> out;
        for (double x : v) out.push_back(double(float(x)));
        return out;
    }
    const int bytes = f.GetBytesPerSample();
    // Scale and cap must stay the same as in Encode, or the reference describes other samples than
    // the ones in the record.
    const double scale = bytes == 2 ? 32768.0 : bytes == 3 ? 8388607.0 : 2147483648.0;
    std::vector<double> out;
    for (double x : v) out.push_back(double(std::llround(std::min(x * scale, scale - 1))) / scale);
    return out;
}

TEST(AudioAnalyzeTest, LevelsMatchTheReferenceRms) {
    // The fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 random(8);
    std::normal_distribution<double> noise(0.0, 0.2);
    // Covers 2, 3 and 4-byte integers in both byte orders, floats in both, one planar layout, and
    // one to three channels.
    for (const QOVAudioBase& f :
         {Format(2, 2), Format(2, 2, true), Format(3, 3), Format(3, 1, true), Format(4, 2), Format(4, 2, true),
          Format(4, 2, false, true), Format(4, 2, true, true), Format(2, 2, false, false, false)}) {
        std::vector<std::vector<double>> channels(size_t(f.GetChannels()));
        for (auto& ch : channels) {
            // The noise swells from nothing over 700 frames and then starts again, so the blocks
            // differ in loudness and a meter that averaged them or took the last one would miss
            // the reference. The clamp keeps values within full scale.
            for (int i = 0; i < 1920; ++i)
                ch.push_back(std::max(-1.0, std::min(0.999, noise(random) * (i % 700) / 700.0)));
        }
        StreamsDataBlip blip;
        Fill(blip, f, Encode(channels, f));
        StreamsDataAnalyze levels;
        StreamsAudioAnalyze meter;
        ASSERT_EQ(STREAMS_OK, meter.Do(&blip, &levels));
        // The number of levels follows the channels of the measured record.
        EXPECT_EQ(f.GetChannels(), levels.GetType64(StreamsDataAnalyze::LevelCount));
        for (int c = 0; c < f.GetChannels(); ++c) {
            float level = 0;
            ASSERT_EQ(STREAMS_OK, levels.QueryTypeFloatN(StreamsDataAnalyze::Levels, level, c));
            EXPECT_NEAR(ReferenceLevel(Quantised(channels[size_t(c)], f)), level, 1e-3)
                << f.GetBytesPerSample() << " bytes, channel " << c;
        }
    }
}

TEST(AudioAnalyzeTest, AFullScaleSineReadsAboutZero) {
    // 16-bit full scale is 32768, like every other size. Two periods fill
    // a block, so every block holds the sine's RMS: 1 / sqrt 2, -3 dB.
    for (const QOVAudioBase& f : {Format(2, 1), Format(3, 1), Format(4, 1), Format(4, 1, false, true)}) {
        std::vector<double> sine;
        // The expected reading is 20 log10(1 / sqrt 2) + 3 = -0.01, inside the tolerance of 0.02.
        // The factor puts the 16-bit peak at 32766.7, just under Encode's cap of 32767, so the
        // sine is not clipped.
        for (int i = 0; i < 1920; ++i) sine.push_back(0.99996 * std::sin(2 * M_PI * i / 32.0));
        StreamsDataBlip blip;
        Fill(blip, f, Encode({sine}, f));
        StreamsDataAnalyze levels;
        ASSERT_EQ(STREAMS_OK, StreamsAudioAnalyze::Analyze(&blip, &levels));
        // A start value far from zero, so a query that stores nothing fails the comparison.
        float level = -99;
        levels.QueryTypeFloatN(StreamsDataAnalyze::Levels, level, 0);
        EXPECT_NEAR(0.0, level, 0.02) << f.GetBytesPerSample() << " bytes";
    }
}

TEST(AudioAnalyzeTest, BlocksReadAndNotRead) {
    // 1920 frames are read as 29 whole blocks: frames 1856 on are not read.
    const struct {
        int frames, loudFrom;
        bool heard;
    } cases[] = {{64, 0, false}, {65, 0, true}, {1920, 1856, false}, {1920, 1855, true}, {1920, 0, true}};
    // Everything before loudFrom is zero, and silence reads as minus infinity. A finite level
    // therefore means a loud frame lay in a block that was read. Frame 1855 is the last of the
    // 29th block; 64 frames fail where 65 pass because nothing follows the block.
    for (const auto& c : cases) {
        std::vector<double> v(size_t(c.frames), 0.0);
        for (int i = c.loudFrom; i < c.frames; ++i) v[size_t(i)] = 0.5;
        StreamsDataBlip blip;
        Fill(blip, Format(2, 1), Encode({v}, Format(2, 1)));
        StreamsDataAnalyze levels;
        ASSERT_EQ(STREAMS_OK, StreamsAudioAnalyze::Analyze(&blip, &levels));
        float level = 0;
        levels.QueryTypeFloatN(StreamsDataAnalyze::Levels, level, 0);
        EXPECT_EQ(c.heard, std::isfinite(level)) << c.frames << " frames loud from " << c.loudFrom;
    }
}

TEST(AudioAnalyzeTest, WriteKeepsTheLatestForQuery) {
    StreamsAudioAnalyze meter;
    StreamsDataAnalyze levels;
    // Before the first Write a Query succeeds and reports no levels, so callers have to look at
    // LevelCount and not at the result alone.
    ASSERT_EQ(STREAMS_OK, meter.Query(&levels));
    EXPECT_EQ(0, levels.GetType64(StreamsDataAnalyze::LevelCount));

    StreamsDataBlip blip;
    // Constant channels make the RMS equal to the value itself, so the levels are -9.04 for 0.25
    // and -3.02 for 0.5. Different values also show that the two channels are not swapped.
    Fill(blip, Format(2, 2), Encode({std::vector<double>(200, 0.25), std::vector<double>(200, 0.5)}, Format(2, 2)));
    ASSERT_EQ(STREAMS_OK, meter.Write(&blip));
    ASSERT_EQ(STREAMS_OK, meter.Query(&levels));
    float left = 0, right = 0;
    levels.QueryTypeFloatN(StreamsDataAnalyze::Levels, left, 0);
    levels.QueryTypeFloatN(StreamsDataAnalyze::Levels, right, 1);
    EXPECT_NEAR(20 * std::log10(0.25) + 3, left, 1e-3);
    EXPECT_NEAR(20 * std::log10(0.5) + 3, right, 1e-3);

    // Do measures into the given record and leaves the latest alone.
    StreamsDataBlip quiet;
    // Mono on purpose: had Do replaced the stored levels, the Query below would report one channel
    // and not the two of the earlier Write.
    Fill(quiet, Format(2, 1), Bytes(400, 0));
    StreamsDataAnalyze direct;
    ASSERT_EQ(STREAMS_OK, meter.Do(&quiet, &direct));
    meter.Query(&levels);
    EXPECT_EQ(2, levels.GetType64(StreamsDataAnalyze::LevelCount));

    StreamsDataBlip bad;
    Fill(bad, Format(1, 1), Bytes(400, 1));  // no sample-format index for bytes
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, meter.Do(&bad, &direct));
    StreamsDataBlip none;
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, meter.Do(&none, &direct));
    // An audio record is needed as input, so handing the records over in swapped roles is refused.
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, meter.Do(&direct, &blip));
}

// ------------------------------------------------------------ tones

std::vector<float> Floats(const StreamsDataBlip& blip) {
    // Meant for 4-byte float samples in the host's byte order. Channels stay interleaved, so
    // sample i of channel c in stereo is at 2 * i + c.
    std::vector<float> out(size_t(blip.GetSamplesSize()) / 4);
    std::memcpy(out.data(), blip.GetSamples(), out.size() * 4);
    return out;
}

// Power of a sample run at one frequency (Goertzel).
double PowerAt(const std::vector<double>& x, double hz, double rate) {
    // The recurrence needs this one coefficient for the frequency, so trying another frequency
    // means another pass over the run.
    const double k = 2 * std::cos(2 * M_PI * hz / rate);
    double s1 = 0, s2 = 0;
    for (double v : x) {
        const double s0 = v + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // Squared magnitude without scaling by the length. Compare results just between runs of the
    // same number of samples.
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

// Holds one opened generator. googletest builds a new fixture for each test, so settings and
// connections made in one test do not reach the next.
class PatternTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(STREAMS_OK, tone.Open()); }
    void Use(StreamsAudioPattern::Generator generator, int64_t amplitude, int64_t period, const QOVAudioBase& format) {
        StreamsDataWave wave;
        wave.SetType64(StreamsDataWave::Generator, generator);
        wave.SetType64(StreamsDataWave::Amplitude, amplitude);
        wave.SetType64(StreamsDataWave::Period, period);
        ASSERT_EQ(STREAMS_OK, tone.Set(&wave));
        StreamsDataMedia media;
        // The current output description is fetched first and only its audio format is replaced,
        // so the other media fields, such as those that fix the block length, go back unchanged.
        ASSERT_EQ(STREAMS_OK, tone.Query(&media));
        media.SetTypeAudioBase(StreamsDataMedia::Audio, format);
        ASSERT_EQ(STREAMS_OK, tone.Set(&media));
    }
    StreamsAudioPattern tone;
};

TEST_F(PatternTest, OpenSetsAnIntegerStereoOutputThatTakesNoTone) {
    StreamsDataMedia media;
    tone.Query(&media);
    EXPECT_TRUE(media.GetTypeAudioBase(StreamsDataMedia::Audio) == Format(4, 2));
    EXPECT_EQ(1, media.GetType64(StreamsDataMedia::Flag16));
    EXPECT_TRUE(tone.IsOpen());

    StreamsDataBlip blip;
    // The output is still integer here, and the tone is written as floats, so it is refused.
    // Silence works in the same format, as the reads below show.
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, tone.Read(&blip));  // kind 1 by default
    StreamsDataWave silence;
    silence.SetType64(StreamsDataWave::Generator, StreamsAudioPattern::kSilence);
    tone.Set(&silence);
    ASSERT_EQ(STREAMS_OK, tone.Read(&blip));
    // 48000 * 1001 / 30000 is 1601.6 sample frames a video frame, and frame 0 gets 1601 of them:
    // 12808 bytes at two channels of four bytes.
    EXPECT_EQ(1601 * 2 * 4, blip.GetSamplesSize());  // frame 0 at 30000/1001
    EXPECT_EQ(Bytes(size_t(blip.GetSamplesSize()), 0), Samples(blip));
    EXPECT_EQ(STREAMS_OK, tone.Close());
    EXPECT_FALSE(tone.IsOpen());
}

TEST_F(PatternTest, TonesAreAtTheRequestedFrequency) {
    // The period is in samples, so these are 1000, 500 and about 440.4 Hz. A block of 1601 samples
    // is not a whole number of periods in any of the three, so restarting the phase with each
    // block would show.
    for (int period : {48, 96, 109}) {
        // Amplitude 65536 is full scale, so 32768 gives the peak of 0.5 that is compared below.
        Use(StreamsAudioPattern::kTone, 32768, period, Format(4, 1, false, true));
        std::vector<double> run;
        for (int64_t frame = 0; frame < 4; ++frame) {
            StreamsDataBlip blip;
            // The position is the frame number, and the generator derives the phase from it.
            blip.SetType64(StreamsDataBlip::Position, frame);
            ASSERT_EQ(STREAMS_OK, tone.Read(&blip));
            for (float v : Floats(blip)) run.push_back(v);
        }
        // Frame n starts where frame n - 1 ended: one unbroken sine.
        for (size_t i = 0; i < run.size(); ++i) {
            // The index is reduced to one period first, which keeps the argument of the reference
            // sine small and its rounding error well below the tolerance.
            ASSERT_NEAR(0.5 * std::sin(2 * M_PI * double(i % size_t(period)) / period), run[i], 1e-6) << i;
        }
        const double wanted = 48000.0 / period;
        double best = 0, bestHz = 0;
        // A second check that does not depend on the sample formula: the strongest frequency on a
        // 5 Hz grid. 440.4 Hz is not on the grid, so the result may be off by up to one step.
        for (double hz = 100; hz < 4000; hz += 5) {
            const double p = PowerAt(run, hz, 48000);
            if (p > best) best = p, bestHz = hz;
        }
        EXPECT_NEAR(wanted, bestHz, 5.0) << "period " << period;
    }
}

TEST_F(PatternTest, PackedPeriodsAndEveryChannel) {
    // Kind 1 takes the period from the top 16 bits: the default 48000 gives
    // period 2, which is silence apart from rounding.
    Use(StreamsAudioPattern::kPackedTone, 65536, 48000, Format(4, 2, false, true));
    StreamsDataBlip blip;
    ASSERT_EQ(STREAMS_OK, tone.Read(&blip));
    // With two samples a period the sine is taken at 0 and at pi, where it is zero.
    for (float v : Floats(blip)) EXPECT_NEAR(0.0f, v, 1e-6f);

    // Period 48 placed in the top 16 bits. The cast makes the shift run in 64 bits, the type that
    // Use takes.
    Use(StreamsAudioPattern::kPackedTone, 65536, int64_t(48) << 16, Format(4, 2, false, true));
    ASSERT_EQ(STREAMS_OK, tone.Read(&blip));
    const std::vector<float> s = Floats(blip);
    // Sample 12 of 48 is the sine's peak. The factor 2 steps over the two interleaved channels,
    // and the next line checks that the second channel carries the same value.
    EXPECT_FLOAT_EQ(1.0f, s[2 * 12]);  // a quarter period, full scale
    EXPECT_FLOAT_EQ(s[2 * 12], s[2 * 12 + 1]);
}

TEST_F(PatternTest, FloatLayoutsOtherThanFourBytesAreRefused) {
    // The tone is written as 4-byte floats: a smaller layout would overrun.
    for (const QOVAudioBase& f : {Format(2, 2, false, true), Format(8, 2, false, true), Format(4, 2, true, true),
                                  Format(4, 2, false, true, false)}) {
        // Use asserts that setting these formats succeeds, so the refusal belongs to Read. The
        // list has 2-byte, 8-byte, big-endian and planar floats.
        Use(StreamsAudioPattern::kTone, 100, 48, f);
        StreamsDataBlip blip;
        EXPECT_EQ(STREAMS_NOT_SUPPORTED, tone.Read(&blip));
    }
    StreamsDataBuffer other;
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, tone.Read(&other));
}

// The audio monitor receives each block.
class BlockSink : public StreamsLib {
public:
    int Write(StreamsData* record) override {
        // Counted before the kind is checked, so a record of the wrong kind raises the count too
        // but is answered with an error.
        ++blocks;
        return IsRecord(record, "StreamsDataBlip") ? STREAMS_OK : STREAMS_NOT_SUPPORTED;
    }
    int blocks = 0;
};

TEST_F(PatternTest, BlocksGoToTheAudioMonitor) {
    BlockSink sink;
    tone.SetConnection(&sink, StreamsAudioPattern::Connection::AudioMonitor);
    Use(StreamsAudioPattern::kTone, 1000, 48, Format(4, 2, false, true));
    StreamsDataBlip blip;
    EXPECT_EQ(STREAMS_OK, tone.Read(&blip));
    // One Read passes on exactly one block.
    EXPECT_EQ(1, sink.blocks);
    // The sink is a local and goes before the fixture's generator does, so the connection must be
    // cleared while the sink still exists.
    tone.ClearConnection(StreamsAudioPattern::Connection::AudioMonitor);
}

// An audio processor that turns each block into 16-bit stereo, or refuses.
class To16BitProcessor : public StreamsLib {
public:
    int Do(StreamsData* in, StreamsData* out) override {
        // Returns before out is touched, so a refusal leaves the record as the generator handed it
        // over.
        if (refuse) return STREAMS_REFUSED;
        // The converter takes its target format from the output record, so the format has to be
        // set before the call.
        out->SetTypeAudioBase(StreamsDataBlip::Audio, Format(2, 2));
        return converter.Do(in, out);
    }
    StreamsAudioConv converter;
    bool refuse = false;
};

TEST_F(PatternTest, TheAudioProcessorsBlockReplacesTheToneOrItsRefusalIsAnswered) {
    To16BitProcessor processor;
    tone.SetConnection(&processor, StreamsAudioPattern::Connection::AudioProcessor);
    Use(StreamsAudioPattern::kTone, 32768, 48, Format(4, 2, false, true));
    StreamsDataBlip blip;
    ASSERT_EQ(STREAMS_OK, tone.Read(&blip));
    EXPECT_TRUE(blip.GetTypeAudioBase(StreamsDataBlip::Audio) == Format(2, 2));
    // Still 1601 stereo sample frames, now at two bytes a sample: 6404 bytes and not the 12808 of
    // the float block.
    ASSERT_EQ(1601 * 2 * 2, blip.GetSamplesSize());
    int16_t quarter = 0;  // a quarter period at half scale
    // Sample frame 12 of 48 starts at byte 48. The sine peaks there at 0.5, which is 16384 in 16
    // bits; the tolerance of 1 allows for rounding.
    std::memcpy(&quarter, blip.GetSamples() + 12 * 2 * 2, 2);
    EXPECT_NEAR(16384, quarter, 1);

    processor.refuse = true;
    StreamsDataBlip refused;
    // Read answers with the processor's own result code. The format checked next shows that the
    // record already held the float tone when the processor was asked.
    EXPECT_EQ(STREAMS_REFUSED, tone.Read(&refused));
    EXPECT_TRUE(refused.GetTypeAudioBase(StreamsDataBlip::Audio) == Format(4, 2, false, true))
        << "the tone stays as it was";
    // The processor is a local as well and must be disconnected before it goes out of scope.
    tone.ClearConnection(StreamsAudioPattern::Connection::AudioProcessor);
}

}  // namespace
