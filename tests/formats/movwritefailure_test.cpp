// The MOV writer when writes fail: a frame or an audio flush that does not
// reach the file leaves no trace in the tables, the file stays readable up
// to the last data written, and Close answers the first failure.
#include "streams/records/dataclip.h"
#include "streams/records/datafile.h"
#include "streams/records/datamedia.h"
#include "streams/clip/streamsclip.h"
#include "tests/formats/support/movwritesupport.h"
#include "tests/support/mediaprobe.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using movw::Be32;
using movw::Be64;
using movw::FindBox;
using movw::MovWriter;
using movw::ParseBoxes;

// At 25 frames a second a frame lasts exactly 1920 samples of 48000 Hz sound, the block length the
// audio test below writes out as a number.
const QOVTimeBase kPal(25, 1);
const uint32_t k2vuy = StreamsFourccCode("2vuy");

// Small pictures keep the whole file in memory cheaply. The pixel format is not set here; it comes
// with the pictures, which WriteFrame fills as 2vuy. With no channels the capture is silent.
StreamsDataMedia SmallMedia(int channels = 0) {
    StreamsDataMedia media;
    media.SetType64(StreamsDataMedia::Width, 64);
    media.SetType64(StreamsDataMedia::Height, 48);
    media.SetTypeTimeBase(StreamsDataMedia::FrameRate, kPal);
    media.SetTypeAudioBase(StreamsDataMedia::Audio, QOVAudioBase(48000, 2, channels, 0, 0, 1));
    return media;
}

// Writes straight to the node and returns its answer unchecked, since the tests expect some of
// these writes to fail. The digest is stored whatever the answer, so pass md5 only for frames that
// should be kept.
int WriteFrame(MovWriter& w, int64_t number, uint32_t seed, std::string* md5 = nullptr) {
    StreamsDataVideoImage image;
    movw::FillFrame(image, k2vuy, 64, 48, kPal, number, seed);
    if (md5) *md5 = Md5Hex(image.GetPicture(), size_t(image.GetPictureSize()));
    return w.node->Write(&image);
}

// The writer under test writes to an io object the test controls; its bytes go to a real file so
// that ffmpeg can read them.
void SaveBytes(const std::vector<uint8_t>& bytes, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The frame size of the small pictures.
constexpr int64_t kFrameBytes = 64 * 48 * 2;

// Where a picture written at the end of the media data begins.
int64_t PictureAt(int64_t mediaEnd) {
    // Rounds up to the next page and leaves an exact multiple alone. With a page of 4096 bytes,
    // 6160 would give 8192, and 8192 would stay 8192.
    constexpr int64_t kPage = StreamsFileMov::kVideoChunkAlignment;
    return (mediaEnd + kPage - 1) / kPage * kPage;
}

TEST(MovWriteFailureTest, AFailedFrameIsNotEnteredAndTheNextOneTakesItsPlace) {
    MovWriter w;
    StreamsDataMedia media = SmallMedia();
    ASSERT_EQ(STREAMS_OK, w.Open(media));
    std::vector<std::string> kept(2);
    ASSERT_EQ(STREAMS_OK, WriteFrame(w, 0, 1, &kept[0]));
    // Taken right after a good write, this is the end of the media data, the place a failed write
    // has to return to.
    const int64_t frameStart = w.io->GetPosition();

    // Half the frame fits: the write fails part-way.
    w.io->SetSizeLimit(frameStart + kFrameBytes / 2);
    EXPECT_EQ(STREAMS_FILE_ERROR, WriteFrame(w, 1, 2));
    EXPECT_EQ(frameStart, w.io->GetPosition()) << "the position returns to the end of the media data";
    MovTrack* video = w.node->FindTrack(0, kMovKindVideo);
    ASSERT_NE(nullptr, video);
    // The sample count and the chunk offsets must agree: an entry for the failed frame would point
    // at bytes that were never completely written.
    EXPECT_EQ(1, video->GetSampleCount());
    EXPECT_EQ(1u, video->chunkOffsets.size());

    // A limit of -1 lifts the restriction, as if space had been freed while the capture was still
    // running.
    w.io->SetSizeLimit(-1);
    ASSERT_EQ(STREAMS_OK, WriteFrame(w, 2, 3, &kept[1]));
    // The new picture begins where the failed one would have, so it overwrites the remains of that
    // write and leaves no gap for them.
    EXPECT_EQ(PictureAt(frameStart), video->chunkOffsets.back());
    // The later good write does not clear the error: Close reports it although it finishes the
    // file.
    EXPECT_EQ(STREAMS_FILE_ERROR, w.node->Close()) << "the capture's first failure";

    // Finished all the same: "moov" describes the two frames written.
    const std::string path = TestOutputFolder("MovWriteFailedFrame") + "/failed.mov";
    SaveBytes(w.io->Bytes(), path);
    const auto frames = FfmpegFrameMd5(path, {"-map", "0:v:0", "-c", "copy"});
    ASSERT_EQ(2u, frames.size());
    EXPECT_EQ(kept[0], frames[0].md5);
    EXPECT_EQ(kept[1], frames[1].md5);
}

// After a failed frame the writer must be back at the end of the media data
// before it writes again: the chunk table says the next frame lies there.
TEST(MovWriteFailureTest, AFrameAfterAFailedReturnLandsWhereTheTableSays) {
    // With one failing seek the return fails straight after the bad frame, and the next write
    // tries again and succeeds. With 1000, more than the test makes, no return ever succeeds, so
    // the next frame must be refused.
    struct Case {
        const char* name;
        int64_t seekFailures;  // after the failed frame
        int expectedNext;      // the next frame's answer
    } const cases[] = {
        {"returns at the next write", 1, STREAMS_OK},
        {"never returns", 1000, STREAMS_FILE_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MovWriter w;
        StreamsDataMedia media = SmallMedia();
        ASSERT_EQ(STREAMS_OK, w.Open(media));
        std::vector<std::string> kept(2);
        ASSERT_EQ(STREAMS_OK, WriteFrame(w, 0, 1, &kept[0]));
        const int64_t frameStart = w.io->GetPosition();

        w.io->SetSizeLimit(frameStart + kFrameBytes / 2);
        w.io->FailNextSeeks(c.seekFailures);
        EXPECT_EQ(STREAMS_FILE_ERROR, WriteFrame(w, 1, 2));
        w.io->SetSizeLimit(-1);
        // Counted before the next frame, so that a refused frame can be shown not to have reached
        // the io object at all.
        const int64_t writesBefore = w.io->GetWriteCount();
        EXPECT_EQ(c.expectedNext, WriteFrame(w, 2, 3, &kept[1]));
        MovTrack* video = w.node->FindTrack(0, kMovKindVideo);
        ASSERT_NE(nullptr, video);
        if (c.expectedNext != STREAMS_OK) {
            EXPECT_EQ(writesBefore, w.io->GetWriteCount()) << "nothing written at an unknown place";
            EXPECT_EQ(1, video->GetSampleCount());
            // This capture cannot go on, so there is no second frame to look for in a file.
            continue;
        }
        EXPECT_EQ(PictureAt(frameStart), video->chunkOffsets.back());
        EXPECT_EQ(STREAMS_FILE_ERROR, w.node->Close());

        const std::string path = TestOutputFolder("MovWriteFailedReturn") + "/next.mov";
        SaveBytes(w.io->Bytes(), path);
        const auto frames = FfmpegFrameMd5(path, {"-map", "0:v:0", "-c", "copy"});
        ASSERT_EQ(2u, frames.size());
        EXPECT_EQ(kept[0], frames[0].md5);
        EXPECT_EQ(kept[1], frames[1].md5) << "the frame's bytes lie where its chunk offset points";
    }
}

TEST(MovWriteFailureTest, AFailedAudioFlushKeepsEverySoundTrackInStep) {
    MovWriter w;
    StreamsDataMedia media = SmallMedia(8);
    ASSERT_EQ(STREAMS_OK, w.Open(media));
    // Has to match what SmallMedia(8) announced: eight channels of two bytes, 16 bytes for one
    // sample of all channels.
    const QOVAudioBase audio(48000, 2, 8, 0, 0, 1);
    // What each track should hold once the file is finished.
    std::vector<std::vector<uint8_t>> expected(4);
    // Hands in exactly one flush of records, numbered from first. The flush happens with the last
    // of them, so the answer of that write is the one returned. With kept false the samples are
    // left out of the expected tracks.
    auto writeBlips = [&](int first, bool kept) {
        int rc = STREAMS_OK;
        for (int i = first; i < first + int(StreamsFileMov::kAudioRecordsPerFlush); ++i) {
            StreamsDataBlip blip;
            movw::FillBlip(blip, audio, i, 1920, uint32_t(i + 1));
            for (int64_t f = 0; kept && f < 1920; ++f) {
                for (int h = 0; h < 4; ++h) {
                    // Pair h of sample f lies at f * 16 + h * 4: for f = 1 and h = 2 that is byte
                    // 24, where channels 4 and 5 begin.
                    const uint8_t* pair = blip.GetSamples() + f * 16 + h * 4;
                    expected[size_t(h)].insert(expected[size_t(h)].end(), pair, pair + 4);
                }
            }
            rc = w.node->Write(&blip);
        }
        return rc;
    };
    ASSERT_EQ(STREAMS_OK, writeBlips(0, true));
    ASSERT_EQ(4, w.node->CountTracks(kMovKindSound));
    const int64_t flushStart = w.io->GetPosition();

    // The third track's chunk does not reach the file.
    w.io->FailWriteNumber(3);
    EXPECT_EQ(STREAMS_FILE_ERROR, writeBlips(16, false));
    EXPECT_EQ(flushStart, w.io->GetPosition());
    for (int h = 0; h < 4; ++h) {
        const MovTrack* t = w.node->FindTrack(h, kMovKindSound);
        EXPECT_EQ(1u, t->chunkOffsets.size()) << "track " << h;
        EXPECT_EQ(16 * 1920, t->GetSampleCount()) << "track " << h;
        EXPECT_EQ(uint64_t(16 * 1920), t->mdhd.duration) << "track " << h;
    }
    // The movie's own sample counter must not move either, in step with the four tables.
    EXPECT_EQ(16 * 1920, w.node->GetMovie()->audioSamplesWritten);

    // Zero switches the planned failure off again.
    w.io->FailWriteNumber(0);
    ASSERT_EQ(STREAMS_OK, writeBlips(32, true));
    for (int h = 0; h < 4; ++h) {
        const MovTrack* t = w.node->FindTrack(h, kMovKindSound);
        ASSERT_EQ(2u, t->chunkOffsets.size());
        // A chunk is 16 * 1920 * 4 = 122880 bytes, so the four begin 0, 122880, 245760 and 368640
        // bytes after flushStart, over the remains of the failed flush.
        EXPECT_EQ(flushStart + h * 16 * 1920 * 4, t->chunkOffsets[1]) << "track " << h;
    }
    EXPECT_EQ(STREAMS_FILE_ERROR, w.node->Close());

    ASSERT_TRUE(HaveFfmpegTools());
    const std::string path = TestOutputFolder("MovWriteFailedFlush") + "/flush.mov";
    SaveBytes(w.io->Bytes(), path);
    for (int h = 0; h < 4; ++h) {
        std::string err;
        // Records 16 to 31 are missing from all four tracks alike: the first and third batches
        // follow each other directly.
        EXPECT_EQ(expected[size_t(h)], movw::CopyStreamBytes(path, "0:a:" + std::to_string(h), "s16le", &err))
            << "track " << h << " " << err;
    }
}

TEST(MovWriteFailureTest, CloseAnswersWhetherTheFileCouldBeFinished) {
    struct Case {
        const char* what;
        int64_t failWrite;  // of the writes Close makes; 0 none
        int expected;
    } cases[] = {
        {"finished", 0, STREAMS_OK},
        {"moov could not be written", 1, STREAMS_FILE_ERROR},
        {"the mdat size could not be written", 2, STREAMS_FILE_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MovWriter w;
        StreamsDataMedia media = SmallMedia();
        ASSERT_EQ(STREAMS_OK, w.Open(media));
        ASSERT_EQ(STREAMS_OK, WriteFrame(w, 0, 1));
        ASSERT_EQ(STREAMS_OK, WriteFrame(w, 1, 2));
        // Set after the frames are written, so the count begins with Close's own writes: the first
        // is "moov", the second the size of "mdat".
        if (c.failWrite) w.io->FailWriteNumber(c.failWrite);
        EXPECT_EQ(c.expected, w.node->Close());
        // A Close that failed still closes the node; it does not leave it open for a second
        // attempt.
        EXPECT_EQ(STREAMS_WAS_NOT_OPEN, w.node->Close()) << "closed already";
    }
}

TEST(MovWriteFailureTest, ADiskFullCaptureStaysReadableUpToItsLastFrame) {
    ASSERT_TRUE(HaveFfmpegTools());
    ASSERT_EQ(STREAMS_OK, RegisterFileNodesForTest());
    const std::string path = TestOutputFolder("MovWriteDiskFull") + "/full.mov";
    // The digests of the accepted frames travel from the limited run to the checks below through
    // this file. Three lines of 33 bytes stay far below the size limit.
    const std::string report = path + ".frames";
    const int width = 720, height = 486;
    const int64_t frameBytes = int64_t(StreamsFourcc(k2vuy).GetRowBytes(width)) * height;
    // Room for the header, three frames with their timecode sample, and half
    // of the fourth frame.
    const int64_t limit = 16 + 4 + frameBytes * 3 + frameBytes / 2;

    // The function reports by its return code, a different number for each way to go wrong, and 0
    // when the capture failed as planned. The checks that follow work on the files it leaves.
    const int code = RunWithFileSizeLimit(limit, [&] {
        StreamsClip clip;
        StreamsDataMedia media;
        media.SetType64(StreamsDataMedia::Width, width);
        media.SetType64(StreamsDataMedia::Height, height);
        media.SetTypeTimeBase(StreamsDataMedia::FrameRate, kPal);
        clip.Set(&media);
        StreamsDataFile request;
        request.SetTypePath(StreamsDataFile::Path, StreamsPath(path.c_str()));
        request.SetType64(StreamsDataFile::Write, 1);
        clip.Set(&request);
        if (clip.Open() != STREAMS_OK) return 10;
        std::FILE* out = std::fopen(report.c_str(), "w");
        if (!out) return 11;
        int failed = 0;
        for (int n = 0; n < 6; ++n) {
            StreamsDataVideoImage image;
            movw::FillFrame(image, k2vuy, width, height, kPal, n, uint32_t(n + 1));
            const int rc = clip.Write(&image);
            // A digest is noted only for a frame the clip accepted, so the report lists exactly
            // what the finished file has to contain.
            if (rc == STREAMS_OK) {
                std::fprintf(out, "%s\n", Md5Hex(image.GetPicture(), size_t(image.GetPictureSize())).c_str());
            } else if (rc == STREAMS_FILE_ERROR) {
                ++failed;
            } else {
                return 12;
            }
        }
        std::fclose(out);
        const int closed = clip.Close();
        // If no write failed, the limit never took effect and the run proves nothing, so that
        // counts as an error of its own.
        if (failed == 0) return 13;
        return closed == STREAMS_FILE_ERROR ? 0 : 14;
    });
    ASSERT_EQ(0, code) << "every write past the limit and Close answer 5";

    std::vector<std::string> kept;
    std::ifstream lines(report);
    for (std::string line; std::getline(lines, line);) kept.push_back(line);
    ASSERT_EQ(3u, kept.size());
    std::string err;
    const auto frames = FfmpegFrameMd5(path, {"-map", "0:v:0", "-c", "copy"}, &err);
    ASSERT_EQ(kept.size(), frames.size()) << err;
    for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i], frames[i].md5) << "frame " << i;

    // Nothing follows "moov": the bytes of the frame that did not fit are gone.
    const std::vector<uint8_t> bytes = movw::ReadFile(path);
    const auto top = ParseBoxes(bytes, 0, bytes.size());
    // Two boxes at the top level, "mdat" and "moov". Remains of the fourth frame would show as a
    // further box or as bytes after "moov".
    ASSERT_EQ(2u, top.size());
    EXPECT_EQ("moov", movw::TypeText(top[1].type));
    EXPECT_EQ(bytes.size(), top[1].offset + top[1].size);
    // The 64-bit size of "mdat" follows its 8-byte header. The box begins at offset 0, so its size
    // is also the offset where it ends.
    EXPECT_EQ(top[1].offset, Be64(bytes, 8)) << "mdat ends where moov begins";
}

}  // namespace
