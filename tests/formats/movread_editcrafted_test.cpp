// The MOV reader on edit lists laid out byte by byte: the forms it applies
// (leads, cuts, a media edit running to the end, media edits after the
// first), the ones it leaves alone and says so, and crafted ones (huge or
// negative durations, media times past the media, thousands of entries)
// that must open and read without a crash or an overflow.
#include "streams/records/datablip.h"
#include "streams/records/datamedia.h"
#include "streams/records/datavideoimage.h"
#include "tests/formats/support/movreadatoms.h"
#include "tests/formats/support/movreadsupport.h"
#include "tests/support/mediaprobe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using movr::CraftSpec;
using movr::Reader;

constexpr int64_t kNormal = 0x00010000;
constexpr int64_t kEmpty = -1;
constexpr int64_t kHuge = 0x7FFFFFFFFFFFFFFF;
constexpr int64_t kNegative = int64_t(0x8000000000000000ull);

// An "edts" of a track: none at all when absent.
struct Edits {
    bool present = false;
    bool wide = false;
    std::vector<MovEditEntry> entries;
};

Edits List(std::vector<MovEditEntry> entries, bool wide = false) { return Edits{true, wide, std::move(entries)}; }

// A first media edit and many more behind it.
Edits ManyEntries() {
    std::vector<MovEditEntry> entries = {{3, 2, kNormal}};
    for (int i = 0; i < 2000; ++i) entries.push_back({1, i % 2 ? kEmpty : int64_t(i % 6), kNormal});
    return List(entries);
}

// One file: the edits of its video track (6 frames at 25 frames/s, movie
// and video time scale 25) and of its sound track (300 samples at 48 kHz,
// 1920 a frame), and what the clip must present.
struct EditCase {
    const char* name;
    Edits video;
    Edits sound;
    std::vector<int> pictures;   // the source frame of each clip frame; -1: none
    int64_t soundLead;           // silence before the sound
    int64_t soundFirst;          // the first source sample presented
    int64_t audioSamples;        // clip samples
    const char* log = nullptr;   // what the log must say; null: nothing of edit lists
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class MovReadEditCrafted : public testing::TestWithParam<EditCase> {};

TEST_P(MovReadEditCrafted, PresentsWhatTheEditListSays) {
    const EditCase c = GetParam();
    CraftSpec spec;
    spec.soundChannels = 2;
    if (c.video.present) spec.videoEdits = movr::EditsAtom(c.video.entries, c.video.wide);
    if (c.sound.present) spec.soundEdits = movr::EditsAtom(c.sound.entries, c.sound.wide);
    const std::string path = TestOutputFolder(std::string("MovReadEditCrafted_") + c.name) + "/crafted.mov";
    ASSERT_TRUE(WriteWholeFile(path, movr::CraftMov(spec)));
    Reader reader;
    ASSERT_EQ(STREAMS_OK, reader.Open(path)) << reader.log.text;
    if (c.log) {
        EXPECT_NE(std::string::npos, reader.log.text.find(c.log)) << reader.log.text;
    } else {
        EXPECT_EQ(std::string::npos, reader.log.text.find("edit")) << reader.log.text;
    }

    StreamsDataMedia media = reader.Media();
    EXPECT_EQ(int64_t(c.pictures.size()), media.GetType64(StreamsDataMedia::Frames));
    for (int n = -1; n <= int(c.pictures.size()) + 1; ++n) {
        const int source = n >= 0 && n < int(c.pictures.size()) ? c.pictures[size_t(n)] : -1;
        StreamsDataVideoImage image;
        image.SetType64(StreamsDataVideoImage::Frame, n);
        const int rc = reader.node->Read(&image);
        if (source < 0) {
            EXPECT_EQ(STREAMS_NOT_SUPPORTED, rc) << "frame " << n;
            continue;
        }
        ASSERT_EQ(STREAMS_OK, rc) << "frame " << n;
        const std::string expected = movr::CraftFrame(spec, source);
        ASSERT_EQ(int64_t(expected.size()), image.GetPictureSize());
        EXPECT_EQ(0, std::memcmp(expected.data(), image.GetPicture(), expected.size()))
            << "frame " << n << " is not source frame " << source;
        EXPECT_EQ(n, image.GetType64(StreamsDataVideoImage::Timecode)) << "the clip's frame, not the sample";
    }

    EXPECT_EQ(c.audioSamples, media.GetType64(StreamsDataMedia::AudioSamples));
    const std::vector<std::vector<uint8_t>> channels =
        movr::ReadChannels(reader, int(c.audioSamples / 1920) + 2);
    ASSERT_EQ(2u, channels.size());
    for (int ch = 0; ch < 2; ++ch) {
        const std::vector<uint8_t>& read = channels[size_t(ch)];
        for (int64_t s = 0; s < int64_t(read.size()) / 2; ++s) {
            const bool presented = s >= c.soundLead && s < c.audioSamples;
            const uint16_t expected = presented ? movr::CraftSample(int(c.soundFirst + s - c.soundLead), ch) : 0;
            const uint16_t got = uint16_t(read[size_t(s) * 2] << 8 | read[size_t(s) * 2 + 1]);
            if (got != expected) {
                ADD_FAILURE() << "channel " << ch << " sample " << s << ": " << got << ", not " << expected;
                break;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, MovReadEditCrafted,
    testing::Values(
        EditCase{"none", {}, {}, {0, 1, 2, 3, 4, 5}, 0, 0, 300},
        EditCase{"zero_entries", List({}), List({}), {0, 1, 2, 3, 4, 5}, 0, 0, 300},
        EditCase{"whole_movie", List({{6, 0, kNormal}}), List({{6, 0, kNormal}}), {0, 1, 2, 3, 4, 5}, 0, 0, 300},
        // Two frames of nothing, then source frames 1 to 3; sound a frame
        // (1920 samples) late.
        EditCase{"leads_and_cut", List({{2, kEmpty, kNormal}, {3, 1, kNormal}}),
                 List({{1, kEmpty, kNormal}, {10, 0, kNormal}}), {-1, -1, 1, 2, 3}, 1920, 0, 2220},
        EditCase{"two_empty_edits", List({{1, kEmpty, kNormal}, {1, kEmpty, kNormal}, {6, 0, kNormal}}), {},
                 {-1, -1, 0, 1, 2, 3, 4, 5}, 0, 0, 300},
        EditCase{"sound_cut", {}, List({{10, 50, kNormal}}), {0, 1, 2, 3, 4, 5}, 0, 50, 250},
        EditCase{"duration_zero_runs_to_the_end", List({{0, 2, kNormal}}), {}, {2, 3, 4, 5}, 0, 0, 300},
        EditCase{"wide_entries", List({{1, kEmpty, kNormal}, {2, 4, kNormal}}, true),
                 List({{2, kEmpty, kNormal}, {1, 100, kNormal}}, true), {-1, 4, 5}, 3840, 100, 4040},
        EditCase{"many_entries", ManyEntries(), {}, {2, 3, 4}, 0, 0, 300, "1000 more are ignored"},
        // Forms not applied: read as without an edit list, and said so.
        EditCase{"dwell", List({{6, 0, 0}}), {}, {0, 1, 2, 3, 4, 5}, 0, 0, 300, "another rate"},
        EditCase{"only_empty_edits", List({{6, kEmpty, kNormal}}), {}, {0, 1, 2, 3, 4, 5}, 0, 0, 300,
                 "no media edit"},
        EditCase{"negative_media_time", List({{6, -2, kNormal}}), {}, {0, 1, 2, 3, 4, 5}, 0, 0, 300,
                 "out of range"},
        EditCase{"huge_lead", List({{kHuge, kEmpty, kNormal}, {6, 0, kNormal}}, true),
                 List({{kHuge, kEmpty, kNormal}, {kHuge, kEmpty, kNormal}, {6, 0, kNormal}}, true),
                 {0, 1, 2, 3, 4, 5}, 0, 0, 300, "longer than any movie"},
        EditCase{"huge_duration", List({{kHuge, 0, kNormal}}, true), List({{kHuge, 0, kNormal}}, true),
                 {0, 1, 2, 3, 4, 5}, 0, 0, 300, "longer than any movie"},
        EditCase{"negative_duration", List({{kNegative, 0, kNormal}}, true), List({{kNegative, kEmpty, kNormal}}, true),
                 {0, 1, 2, 3, 4, 5}, 0, 0, 300, "out of range"},
        // Media times past the media present nothing of it.
        EditCase{"media_time_past_the_media", List({{6, 100, kNormal}}), List({{6, 5000, kNormal}}), {}, 0, 0, 0},
        EditCase{"huge_media_time", List({{1, kEmpty, kNormal}, {6, kHuge, kNormal}}, true),
                 List({{1, kEmpty, kNormal}, {6, kHuge, kNormal}}, true), {}, 1920, 0, 1920}),
    [](const testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

}  // namespace
