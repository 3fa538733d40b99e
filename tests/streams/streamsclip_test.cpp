// The clip node over fake file nodes registered through the file factory
// under the real class names: which files it opens for reading and writing,
// how it routes frames, audio and captions, and what it leaves on disk.
#include "streams/records/dataancillary.h"
#include "streams/records/datablip.h"
#include "streams/records/dataclip.h"
#include "streams/records/datacontrol.h"
#include "streams/records/datafile.h"
#include "streams/records/datamedia.h"
#include "streams/records/datamediafeatures.h"
#include "streams/records/datavideoimage.h"
#include "streams/factory/filefactory.h"
#include "streams/values/fourcc.h"
#include "streams/io/iofile.h"
#include "streams/records/dataframe.h"
#include "streams/clip/streamsclip.h"
#include "tests/streams/support/capturenode.h"
#include "tests/streams/support/scratchdir.h"
#include "tests/support/fakefilenode.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The file types as the file-format subsystem's nodes register them.
struct FakeType {
    // The name under which the factory knows the class; Make and the tests also use it to ask for
    // one certain writer.
    const char* className;
    const char* extension;
    int32_t flags;
};
// Some tests pick rows by position, [0] for dpx and [1] for mov, so the order matters. The row
// count is also the number of file types that the registry query must report.
const FakeType kFakeTypes[] = {
    {"StreamsFileDpx", "dpx", 0x83},  {"StreamsFileMov", "mov", 0x2F},  {"StreamsFileTga", "tga", 0x83},
    {"StreamsFileWav", "wav", 0x0B},  {"StreamsFileScc", "scc", 0x23},  {"StreamsFileRawA", "qova", 0x0B},
    {"StreamsFileRawV", "qovv", 0x17},
};

// The description text is built from the extension, for example "dpx File". Callers change single
// fields of the result, such as the class name or tag, to get a variant of a fake.
FakeFileSpec SpecOf(const FakeType& t) {
    FakeFileSpec spec;
    spec.className = t.className;
    spec.types = {{t.extension, std::string(t.extension) + " File", t.flags, ""}};
    return spec;
}

// Registers every fake but those left out; a caption writer that refuses
// to write when asked.
void RegisterFakes(std::initializer_list<const char*> without = {}, bool sccWrites = true) {
    for (const FakeType& t : kFakeTypes) {
        bool skip = false;
        // Compares the characters, not the pointers: equal literals need not share an address.
        for (const char* name : without) skip = skip || std::strcmp(name, t.className) == 0;
        if (skip) continue;
        FakeFileSpec spec = SpecOf(t);
        // The other fakes keep the spec's own canWrite; only the caption writer follows the
        // argument.
        if (std::string(t.extension) == "scc") spec.canWrite = sccWrites;
        // ASSERT works here because the helper returns void, but it leaves only the helper. The
        // calling test records the failure and runs on.
        ASSERT_EQ(STREAMS_OK, RegisterFakeFileNode(spec));
    }
}

StreamsPath Path(const std::string& text) { return StreamsPath(text.c_str()); }

// Answers "?" when the text cannot be had, so a failed conversion shows up as a mismatch with the
// expected path.
std::string Utf8(const StreamsPath& p) {
    char text[4096];
    return p.Get(text, sizeof text) ? text : "?";
}

// stat follows links, so a link to nothing counts as absent, while a folder of that name counts as
// present.
bool Exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

const QOVTimeBase kNtsc(30000, 1001);

// Gives the clip the same description that a real source would. With channels at 0 the media has
// no sound, which the write cases use to check that no audio writer is asked for.
void Describe(StreamsDataMedia& media, int width, int height, int channels) {
    media.SetType64(StreamsDataMedia::Width, width);
    media.SetType64(StreamsDataMedia::Height, height);
    media.SetType64(StreamsDataMedia::VideoFormat, StreamsFourccCode("2vuy"));
    media.SetTypeTimeBase(StreamsDataMedia::FrameRate, kNtsc);
    media.SetTypeAudioBase(StreamsDataMedia::Audio, QOVAudioBase(48000, 2, channels, 0, 0));
}

// Gives each frame its own byte: frame 0 is 3, frame 1 is 10, frame 17 is 122. The value is cut to
// eight bits, and because 7 is odd it repeats only after 256 frames.
uint8_t FrameMarker(int64_t index) { return uint8_t(index * 7 + 3); }
// Added to a caption's marker when it is written and taken off again in ReadCaption, so a caption
// value left at zero is not mistaken for marker 0.
constexpr uint32_t kCaption = 0x1000;

// Size has to be set before GetPicture, since that call provides the memory which memset then
// fills. Sixteen bytes are enough, as only the first one is read back.
void FillImage(StreamsDataVideoImage& image, int64_t index, uint8_t marker) {
    image.SetType64(StreamsDataVideoImage::Frame, index);
    image.SetType64(StreamsDataVideoImage::Size, 16);
    std::memset(image.GetPicture(), marker, 16);
}

// The size is in bytes, not samples; callers multiply by the channels and by two bytes for each
// sample.
void FillBlip(StreamsDataBlip& blip, int64_t bytes, uint8_t marker) {
    blip.SetType64(StreamsDataBlip::Size, bytes);
    std::memset(blip.GetSamples(), marker, size_t(bytes));
}

void FillCaption(StreamsDataAncillary& caption, int64_t index, uint8_t marker) {
    caption.SetType64(StreamsDataAncillary::Frame, index);
    caption.SetType64(StreamsDataAncillary::Captions, kCaption + marker);
}

// One fixture file, written by the fake node of its extension.
struct MediaFile {
    // The extension decides which fake writes the file.
    std::string name;
    int frames = 0;
    int firstIndex = 0;  // the index of the first frame chunk
    int channels = 0;
    // Counted per channel: 480 samples on 2 channels make 480 * 2 * 2 = 1920 bytes.
    int64_t samples = 0;
    int captions = 0;
    // The byte found in everything this file holds. Giving each file of a case a different one
    // lets a read show which file it came from.
    uint8_t marker = 0;
    bool garbage = false;  // bytes no reader accepts
};

// Writes the fixture through the same I/O and file nodes the clip uses, so its bytes are ones the
// fake readers accept. The class is looked up by extension in kFakeTypes.
void Make(const ScratchDir& dir, const MediaFile& f) {
    const std::string path = dir.File(f.name);
    // Returns before the class lookup, which is why a garbage file may have an extension that no
    // fake handles, such as xyz.
    if (f.garbage) {
        ASSERT_TRUE(WriteWholeFile(path, std::vector<uint8_t>(200, 0xEE)));
        return;
    }
    std::string className;
    for (const FakeType& t : kFakeTypes) {
        if (Path(path).HasExtension(t.extension)) className = t.className;
    }
    ASSERT_FALSE(className.empty()) << f.name;
    StreamsDataFile request;
    request.SetTypePath(StreamsDataFile::Path, Path(path));
    request.SetType64(StreamsDataFile::Write, 1);
    StreamsIoFile io;
    ASSERT_EQ(STREAMS_OK, io.Set(&request));
    ASSERT_EQ(STREAMS_OK, io.Open());
    StreamsDataMedia media;
    Describe(media, 720, 486, f.channels);
    std::unique_ptr<StreamsLib> node(OpenStreamsFile(Path(className), nullptr, &request, &media, &io));
    ASSERT_TRUE(node) << f.name;
    for (int i = 0; i < f.frames; ++i) {
        StreamsDataVideoImage image;
        // A sequence is made of one-frame files whose firstIndex rises, so the second file carries
        // frame 1 and not another frame 0.
        FillImage(image, f.firstIndex + i, f.marker);
        ASSERT_EQ(STREAMS_OK, node->Write(&image));
    }
    if (f.samples > 0) {
        StreamsDataBlip blip;
        FillBlip(blip, f.samples * f.channels * 2, f.marker);
        ASSERT_EQ(STREAMS_OK, node->Write(&blip));
    }
    for (int i = 0; i < f.captions; ++i) {
        StreamsDataAncillary caption;
        FillCaption(caption, i, f.marker);
        ASSERT_EQ(STREAMS_OK, node->Write(&caption));
    }
    // The node was opened on io and closes before it, so anything it still has to write finds the
    // file open.
    ASSERT_EQ(STREAMS_OK, node->Close());
    ASSERT_EQ(STREAMS_OK, io.Close());
}

// Only the answer of Open comes back. The request replaces the file that was set before, while
// settings already given to the clip stay in force.
int OpenToRead(StreamsClip& clip, const std::string& path) {
    StreamsDataFile request;
    request.SetTypePath(StreamsDataFile::Path, Path(path));
    request.SetType64(StreamsDataFile::Read, 1);
    clip.Set(&request);
    return clip.Open();
}

// The marker of what a read brought, or -1 when the read failed.
int ReadFrame(StreamsClip& clip, int64_t index) {
    // Each read starts with a new record, so bytes from an earlier read cannot be taken for the
    // result. A read that succeeds but brings an empty picture also counts as failed.
    StreamsDataVideoImage image;
    image.SetType64(StreamsDataVideoImage::Frame, index);
    if (clip.Read(&image) != STREAMS_OK || image.GetPictureSize() == 0) return -1;
    return image.GetPicture()[0];
}

int ReadAudio(StreamsClip& clip) {
    StreamsDataBlip blip;
    // Four bytes are one sample on two channels at two bytes each, enough to see the marker.
    blip.SetType64(StreamsDataBlip::Size, 4);
    if (clip.Read(&blip) != STREAMS_OK) return -1;
    return blip.GetSamples()[0];
}

int ReadCaption(StreamsClip& clip) {
    StreamsDataAncillary caption;
    if (clip.Read(&caption) != STREAMS_OK) return -1;
    return int(caption.GetType64(StreamsDataAncillary::Captions)) - int(kCaption);
}

// Equal to what the three read helpers return on failure, so a table row can demand that a read
// fails.
constexpr int kFails = -1;
// Skips the check altogether, for rows where the outcome of that read is not the point. It must
// differ from kFails and from any marker.
constexpr int kNoCheck = -2;

// One folder of files, the file that is opened and what the clip must then report. If openAnswer
// is not STREAMS_OK, the fields after it are not looked at.
struct ReadCase {
    const char* what;
    std::vector<MediaFile> files;
    const char* open;
    int openAnswer;
    uint64_t flags;
    int64_t frames;
    // The frame asked for, counted from the opened file and not by the number in its name: index 2
    // after opening shot_0100 is shot_0102.
    int64_t frameIndex;
    int frameMarker;
    int audioMarker;
    int captionMarker;
};

TEST(StreamsClipReadTest, WhatTheClipFindsAndWhereItReadsFrom) {
    // 48048 samples at 48 kHz are exactly 30 frames at 30000/1001.
    const ReadCase cases[] = {
        {"image sequence with a wav named like it and captions",
         {{"shot_0100.dpx", 1, 0, 0, 0, 0, 100},
          {"shot_0101.dpx", 1, 1, 0, 0, 0, 101},
          {"shot_0102.dpx", 1, 2, 0, 0, 0, 102},
          {"aaa.wav", 0, 0, 2, 480, 0, 9},
          {"shot.wav", 0, 0, 2, 480, 0, 7},
          {"shot.scc", 0, 0, 0, 0, 2, 40}},
         "shot_0100.dpx", STREAMS_OK, 0x80 | 0x10 | 0x20, 3, 2, 102, 7, 40},
        {"image sequence without a wav of its name: the first in name order",
         {{"shot_0001.dpx", 1, 0, 0, 0, 0, 1},
          {"shot_0002.dpx", 1, 1, 0, 0, 0, 2},
          {"zzz.wav", 0, 0, 2, 480, 0, 3},
          {"bbb.qova", 0, 0, 2, 480, 0, 4}},
         "shot_0001.dpx", STREAMS_OK, 0x80 | 0x10, 2, 1, 2, 4, kFails},
        {"frames past the end of a sequence", {{"s_01.dpx", 1, 0, 0, 0, 0, 1}, {"s_02.dpx", 1, 1, 0, 0, 0, 2}},
         "s_01.dpx", STREAMS_OK, 0x80, 2, 2, kFails, kFails, kFails},
        {"still image", {{"still.tga", 1, 0, 0, 0, 0, 5}}, "still.tga", STREAMS_OK, 0x40, 1, 0, 5, kFails, kFails},
        {"numbered still whose successor does not fit its digits", {{"shot_9999.dpx", 1, 0, 0, 0, 0, 6}},
         "shot_9999.dpx", STREAMS_OK, 0x40, 1, 0, 6, kFails, kFails},
        {"numbered still with a very long digit run", {{"shot_0000000000000000000001.dpx", 1, 0, 0, 0, 0, 8}},
         "shot_0000000000000000000001.dpx", STREAMS_OK, 0x40, 1, 0, 8, kFails, kFails},
        {"WAV only", {{"take.wav", 0, 0, 2, 48048, 0, 11}}, "take.wav", STREAMS_OK, 0x08, 30, 0, kFails, 11, kFails},
        {"raw video plus raw audio",
         {{"take.qovv", 5, 0, 0, 0, 0, 20}, {"take.qova", 0, 0, 2, 480, 0, 21}},
         "take.qovv", STREAMS_OK, 0x04 | 0x10, 5, 4, 20, 21, kFails},
        {"plus a WAV beside them, which wins",
         {{"take.qovv", 5, 0, 0, 0, 0, 20}, {"take.qova", 0, 0, 2, 480, 0, 21}, {"take.wav", 0, 0, 2, 480, 0, 22}},
         "take.qovv", STREAMS_OK, 0x04 | 0x10, 5, 0, 20, 22, kFails},
        {"captions beside a clip", {{"clip.mov", 3, 0, 0, 0, 0, 30}, {"clip.scc", 0, 0, 0, 0, 1, 31}}, "clip.mov",
         STREAMS_OK, 0x04 | 0x20, 3, 1, 30, kNoCheck, 31},
        {"captions and sound in the movie itself", {{"clip.mov", 3, 0, 2, 480, 2, 32}}, "clip.mov", STREAMS_OK,
         0x04 | 0x08 | 0x20, 3, 2, 32, 32, 32},
        {"a one-frame movie beside a numbered one is no sequence",
         {{"a_0001.mov", 1, 0, 0, 0, 0, 50}, {"a_0002.mov", 1, 0, 0, 0, 0, 51}}, "a_0001.mov", STREAMS_OK, 0x04, 1,
         0, 50, kNoCheck, kFails},
        {"companion audio that no reader accepts fails the open",
         {{"take.qovv", 5, 0, 0, 0, 0, 20}, {"take.wav", 0, 0, 0, 0, 0, 0, true}}, "take.qovv", STREAMS_REFUSED, 0,
         0, 0, 0, 0, 0},
        {"companion captions that no reader accepts fail the open",
         {{"clip.mov", 3, 0, 0, 0, 0, 30}, {"clip.scc", 0, 0, 0, 0, 0, 0, true}}, "clip.mov", STREAMS_REFUSED, 0, 0,
         0, 0, 0, 0},
        {"a file no reader accepts", {{"clip.mov", 0, 0, 0, 0, 0, 0, true}}, "clip.mov", STREAMS_REFUSED, 0, 0, 0, 0, 0,
         0},
        {"an extension nobody registered", {{"x.xyz", 0, 0, 0, 0, 0, 0, true}}, "x.xyz", STREAMS_REFUSED, 0, 0, 0, 0,
         0, 0},
        {"a missing file", {}, "missing.mov", STREAMS_FILE_ERROR, 0, 0, 0, 0, 0, 0},
        {"neither frames nor audio", {{"empty.mov", 0, 0, 0, 0, 0, 0}}, "empty.mov", STREAMS_NOT_SUPPORTED, 0, 0, 0, 0,
         0, 0},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared ahead of the clip and therefore destroyed after it, so the clip's nodes are
        // gone before the scope ends.
        FakeFileFactoryScope scope;
        RegisterFakes();
        ScratchDir dir;
        ASSERT_TRUE(dir.ok());
        for (const MediaFile& f : c.files) Make(dir, f);

        StreamsClip clip;
        ASSERT_EQ(c.openAnswer, OpenToRead(clip, dir.File(c.open)));
        EXPECT_EQ(c.openAnswer == STREAMS_OK, clip.IsOpen());
        // A refused open has been checked by now, including that IsOpen is false; there is nothing
        // to read.
        if (c.openAnswer != STREAMS_OK) continue;
        EXPECT_EQ(c.flags, clip.GetFlags());
        StreamsDataMedia media;
        ASSERT_EQ(STREAMS_OK, clip.Query(&media));
        EXPECT_EQ(c.frames, media.GetType64(StreamsDataMedia::Frames));
        if (c.frameMarker != kNoCheck) {
            EXPECT_EQ(c.frameMarker, ReadFrame(clip, c.frameIndex));
        }
        if (c.audioMarker != kNoCheck) {
            EXPECT_EQ(c.audioMarker, ReadAudio(clip));
        }
        if (c.captionMarker != kNoCheck) {
            EXPECT_EQ(c.captionMarker, ReadCaption(clip));
        }
        EXPECT_EQ(STREAMS_OK, clip.Close());
        // Runs for every case that opened, with or without sound, and the answer must be a failure
        // in each.
        EXPECT_EQ(-1, ReadAudio(clip)) << "nothing is read after Close";
    }
}

// What stands beside the frames of a sequence: the count runs from the
// opened frame to the first number that is not a regular file.
TEST(StreamsClipReadTest, ASequenceCountsItsFramesUpToTheFirstNumberThatIsNoFile) {
    enum Kind { kFrame, kFolder, kLinkToFrame, kDanglingLink };
    struct Entry {
        const char* name;
        Kind kind;
    };
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        bool relative;  // opened by its name from the working folder
        int64_t frames;
        uint64_t flags;
    };
    // Files 1, 2 and 4 give a count of 2, because counting stops at the missing 3. Where only one
    // frame is left, the expected flags are 0x40, the same as for the still image in the table
    // above, and no longer 0x80.
    const Case cases[] = {
        {"a gap ends it", {{"s_0001.dpx", kFrame}, {"s_0002.dpx", kFrame}, {"s_0004.dpx", kFrame}}, false, 2, 0x80},
        {"a folder named like a frame ends it",
         {{"s_0001.dpx", kFrame}, {"s_0002.dpx", kFolder}, {"s_0003.dpx", kFrame}}, false, 1, 0x40},
        {"a link to a frame is a frame",
         {{"s_0001.dpx", kFrame}, {"s_0002.dpx", kLinkToFrame}, {"s_0003.dpx", kFrame}}, false, 3, 0x80},
        {"a link to nothing ends it", {{"s_0001.dpx", kFrame}, {"s_0002.dpx", kDanglingLink}}, false, 1, 0x40},
        {"opened by a bare name in the working folder",
         {{"s_0001.dpx", kFrame}, {"s_0002.dpx", kFrame}, {"s_0003.dpx", kFrame}}, true, 3, 0x80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeFileFactoryScope scope;
        RegisterFakes();
        ScratchDir dir;
        ASSERT_TRUE(dir.ok());
        // Goes up with each frame file made, so the frames of a folder differ; folders and links
        // use no number.
        int marker = 1;
        for (const Entry& e : c.entries) {
            const std::string path = dir.File(e.name);
            switch (e.kind) {
            case kFrame: Make(dir, {e.name, 1, 0, 0, 0, 0, uint8_t(marker++)}); break;
            case kFolder: ASSERT_EQ(0, mkdir(path.c_str(), 0755)); break;
            // Points at s_0001.dpx, so a case with such a link has to list that frame first.
            case kLinkToFrame: ASSERT_EQ(0, symlink(dir.File("s_0001.dpx").c_str(), path.c_str())); break;
            case kDanglingLink: ASSERT_EQ(0, symlink(dir.File("gone.dpx").c_str(), path.c_str())); break;
            }
        }
        // The working folder belongs to the whole process, so it is remembered here to be put back
        // after the clip has been opened.
        char working[4096];
        ASSERT_TRUE(getcwd(working, sizeof working));
        if (c.relative) {
            ASSERT_EQ(0, chdir(dir.path().c_str()));
        }

        StreamsClip clip;
        const int opened = OpenToRead(clip, c.relative ? c.entries[0].name : dir.File(c.entries[0].name));
        StreamsDataMedia media;
        clip.Query(&media);
        // Put back before the checks below: a failing ASSERT returns at once and would leave the
        // later tests running inside the scratch folder.
        if (c.relative) {
            ASSERT_EQ(0, chdir(working));
        }
        ASSERT_EQ(STREAMS_OK, opened);
        EXPECT_EQ(c.frames, media.GetType64(StreamsDataMedia::Frames));
        EXPECT_EQ(c.flags, clip.GetFlags());
        EXPECT_EQ(STREAMS_OK, clip.Close());
    }
}

TEST(StreamsClipReadTest, AFrameThatWentAwayAfterTheOpenIsNotRead) {
    FakeFileFactoryScope scope;
    RegisterFakes();
    ScratchDir dir;
    // Makes three frames with the markers 10, 11 and 12, each carrying the index that matches its
    // place in the sequence.
    for (int n = 0; n < 3; ++n) Make(dir, {"s_000" + std::to_string(n) + ".dpx", 1, n, 0, 0, 0, uint8_t(10 + n)});
    StreamsClip clip;
    ASSERT_EQ(STREAMS_OK, OpenToRead(clip, dir.File("s_0000.dpx")));
    // The count was settled by the open, so frame 1 is still within range when it is asked for;
    // the file behind it is what is missing. The failure belongs to that one read, and the clip
    // stays usable.
    ASSERT_EQ(0, unlink(dir.File("s_0001.dpx").c_str()));
    StreamsDataVideoImage image;
    image.SetType64(StreamsDataVideoImage::Frame, 1);
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, clip.Read(&image));
    EXPECT_EQ(12, ReadFrame(clip, 2)) << "the frames after it still are";
}

TEST(StreamsClipReadTest, AudioOnlyFilesLookLikeAStandardDefinitionClip) {
    FakeFileFactoryScope scope;
    RegisterFakes();
    ScratchDir dir;
    Make(dir, {"take.wav", 0, 0, 2, 48048, 0, 11});
    StreamsClip clip;
    ASSERT_EQ(STREAMS_OK, OpenToRead(clip, dir.File("take.wav")));
    StreamsDataMedia media;
    ASSERT_EQ(STREAMS_OK, clip.Query(&media));
    // The wav has no picture size or frame rate of its own, so the clip must supply them: 720 by
    // 486 at 30000/1001.
    EXPECT_EQ(720, media.GetType64(StreamsDataMedia::Width));
    EXPECT_EQ(486, media.GetType64(StreamsDataMedia::Height));
    EXPECT_TRUE(media.GetTypeTimeBase(StreamsDataMedia::FrameRate) == kNtsc);
}

TEST(StreamsClipReadTest, TheCompanionsAudioFormatAndTheOverridesReachTheMediaDescription) {
    FakeFileFactoryScope scope;
    RegisterFakes();
    ScratchDir dir;
    Make(dir, {"take.qovv", 2, 0, 0, 0, 0, 20});
    // The video file has no channels and this one has 6, so a channel count of 6 can only have
    // come from the companion.
    Make(dir, {"take.qova", 0, 0, 6, 480, 0, 21});
    StreamsClip clip;
    StreamsDataClip settings;
    // Each bit switches on one override, whose value is set in a property of its own below. The
    // settings go in before the open and must still hold after the file request is set.
    settings.SetType64(StreamsDataClip::Overrides, kOverrideFrameRate | kOverrideFieldOrder | kOverridePixelAspect);
    settings.SetTypeTimeBase(StreamsDataClip::OverrideFrameRate, QOVTimeBase(25, 1));
    settings.SetType64(StreamsDataClip::OverrideFieldOrder, 2);
    // The aspect travels as a rectangle with its origin at 0, so right is the 16 and bottom is the
    // 15 that are checked later.
    settings.SetTypeRect(StreamsDataClip::OverridePixelAspect, StreamsRect(0, 0, 16, 15));
    ASSERT_EQ(STREAMS_OK, clip.Set(&settings));
    ASSERT_EQ(STREAMS_OK, OpenToRead(clip, dir.File("take.qovv")));

    StreamsDataMedia media;
    ASSERT_EQ(STREAMS_OK, clip.Query(&media));
    EXPECT_EQ(6, media.GetTypeAudioBase(StreamsDataMedia::Audio).GetChannels()) << "the companion file's audio";
    EXPECT_TRUE(media.GetTypeTimeBase(StreamsDataMedia::FrameRate) == QOVTimeBase(25, 1));
    EXPECT_EQ(2, media.GetType64(StreamsDataMedia::FieldOrder));
    EXPECT_EQ(16, media.GetTypeRect(StreamsDataMedia::PixelAspect).GetRight());

    StreamsDataVideoImage image;
    // Overrides must reach each picture read as well as the media description, or the two would
    // disagree about the same clip.
    ASSERT_EQ(STREAMS_OK, clip.Read(&image));
    EXPECT_TRUE(image.GetTypeTimeBase(StreamsDataVideoImage::FrameRate) == QOVTimeBase(25, 1));
    EXPECT_EQ(2, image.GetType64(StreamsDataVideoImage::FieldOrder));
    EXPECT_EQ(15, image.GetTypeRect(StreamsDataVideoImage::PixelAspect).GetBottom());
}

TEST(StreamsClipTest, OpenRefusesAMissingPathASecondOpenAndAnUnclearDirection) {
    FakeFileFactoryScope scope;
    RegisterFakes();
    ScratchDir dir;
    Make(dir, {"clip.mov", 3, 0, 0, 0, 0, 30});

    StreamsClip clip;
    StreamsDataClip settings;
    // A recognisable text put in by hand: an open that is refused for want of a path must leave it
    // alone.
    settings.SetTypePath(StreamsDataClip::WrittenPath, Path("untouched"));
    clip.Set(&settings);
    EXPECT_EQ(STREAMS_FILE_ERROR, clip.Open()) << "no path";
    clip.Query(&settings);
    EXPECT_EQ("untouched", Utf8(settings.GetTypePath(StreamsDataClip::WrittenPath)));

    // Has a path but sets neither Read nor Write, so the clip cannot know which way to open the
    // file.
    StreamsDataFile neither;
    neither.SetTypePath(StreamsDataFile::Path, Path(dir.File("clip.mov")));
    clip.Set(&neither);
    EXPECT_EQ(STREAMS_FILE_ERROR, clip.Open()) << "neither reading nor writing";

    // The two refused opens before this left nothing behind that stops a proper one.
    ASSERT_EQ(STREAMS_OK, OpenToRead(clip, dir.File("clip.mov")));
    // The second open answers STREAMS_ALREADY and must not disturb the first, which the frame read
    // below confirms.
    EXPECT_EQ(STREAMS_ALREADY, clip.Open());
    EXPECT_TRUE(clip.IsOpen());
    EXPECT_EQ(30, ReadFrame(clip, 2)) << "the clip keeps reading";

    StreamsDataControl control;
    // A record type the clip does not handle is turned down by Query and Set alike, even while a
    // file is open.
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, clip.Query(&control));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, clip.Set(&control));

    StreamsDataMediaFeatures registry;
    ASSERT_EQ(STREAMS_OK, clip.Query(&registry));
    EXPECT_EQ(int64_t(sizeof kFakeTypes / sizeof kFakeTypes[0]),
              registry.GetType64(StreamsDataMediaFeatures::FileTypeCount));

    ASSERT_EQ(STREAMS_OK, clip.Close());
    EXPECT_FALSE(clip.IsOpen());
    // No new request is set: the clip keeps the last one across Close and opens the same file
    // again.
    ASSERT_EQ(STREAMS_OK, clip.Open()) << "opened again";
}

TEST(StreamsClipTest, TheSettingsExplicitChoiceOfWriterReachesTheFactory) {
    FakeFileFactoryScope scope;
    RegisterFakes();
    // Built from the mov row, so two classes now claim the same extension. The tag is what tells
    // their files apart on disk.
    FakeFileSpec qt = SpecOf(kFakeTypes[1]);
    qt.className = "StreamsFileQt";
    qt.tag = "MOVQ";
    ASSERT_EQ(STREAMS_OK, RegisterFakeFileNode(qt));
    ScratchDir dir;

    StreamsClip clip;
    StreamsDataClip settings;
    // A class name and an extension belong together by their index, 0 here. The extension is given
    // as MOV while the file ends in mov, so letter case must not matter.
    settings.SetTypePathN(StreamsDataClip::NodeNames, Path("StreamsFileQt"), 0);
    settings.SetTypePathN(StreamsDataClip::Extensions, Path("MOV"), 0);
    clip.Set(&settings);
    StreamsDataMedia media;
    Describe(media, 720, 486, 0);
    clip.Set(&media);
    StreamsDataFile request;
    request.SetTypePath(StreamsDataFile::Path, Path(dir.File("a.mov")));
    request.SetType64(StreamsDataFile::Write, 1);
    clip.Set(&request);
    // Drops the events recorded so far, so the list below holds only what this open and close
    // caused.
    ClearFakeFileEvents();
    ASSERT_EQ(STREAMS_OK, clip.Open());
    ASSERT_EQ(STREAMS_OK, clip.Close());

    std::vector<std::string> writes;
    for (const std::string& e : FakeFileEvents()) {
        // rfind with position 0 can match only at the start, which makes this a test for the
        // prefix.
        if (e.rfind("open-write", 0) == 0) writes.push_back(e);
    }
    EXPECT_EQ(std::vector<std::string>{"open-write StreamsFileQt"}, writes)
        << "the chosen class is tried before the registry's first mov entry";
    const std::vector<uint8_t> bytes = ReadWholeFile(dir.File("a.mov"));
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ("MOVQ", std::string(bytes.begin(), bytes.begin() + 4));
}

struct Written {
    int64_t index;
    int answer;
};

// One check made on the finished files, through a new clip opened on the named file.
struct ReadBack {
    const char* file;
    char kind;  // 'v' frame, 'a' audio, 'c' caption
    int64_t index;
    int marker;
};

struct WriteCase {
    const char* what;
    // Classes left out of the registry for this case, to show what happens when a writer does not
    // exist.
    std::initializer_list<const char*> unregistered;
    bool sccWrites;
    const char* path;
    int width;
    int height;
    int channels;
    // How many digits a frame number has in a sequence file name: with 4, out.dpx becomes
    // out0000.dpx for frame 0. Cases that write a movie or raw video into one file pass 8 with no
    // effect on the name.
    int digits;
    bool audio;
    bool captions;
    int openAnswer;
    std::vector<Written> frames;
    // STREAMS_OK also where the sound goes nowhere: with audio off the blip is accepted, and yet
    // out.wav must not exist. The caption answer works in the same way.
    int blipAnswer;
    int captionAnswer;
    // Empty when no frame was written. For a sequence it is the file of the first frame, so it
    // stays at out000000.dpx after frame 17.
    const char* published;  // settings property 5 afterwards
    std::vector<const char*> present;
    // For a refused open this names the main file too, since a failed open must not leave a
    // half-made file behind.
    std::vector<const char*> absent;
    std::vector<ReadBack> readBack;
    // Part of a message that must appear in the log, or null when the log is not checked.
    const char* logged;
};

// This byte and the caption marker differ from each other and from the markers of frames 0, 1 and
// 17, so a mixed-up track is noticed.
constexpr uint8_t kAudioMarker = 0x5A;
constexpr uint8_t kCaptionMarker = 0x21;

TEST(StreamsClipWriteTest, WhatTheClipWritesAndWhere) {
    const std::vector<Written> twoFrames = {{0, STREAMS_OK}, {1, STREAMS_OK}};
    const WriteCase cases[] = {
        {"sequence digits", {}, true, "out.dpx", 720, 486, 0, 6, true, false, STREAMS_OK,
         // 1000000 does not fit six digits: refused, frame 0 stays as written.
         {{0, STREAMS_OK}, {17, STREAMS_OK}, {1000000, STREAMS_OUT_OF_RANGE}, {-1, STREAMS_OUT_OF_RANGE}},
         STREAMS_OK, STREAMS_OK, "out000000.dpx", {"out000000.dpx", "out000017.dpx"},
         {"out.dpx", "out.wav", "out1000000.dpx", "out000001.dpx"},
         {{"out000000.dpx", 'v', 0, FrameMarker(0)}, {"out000017.dpx", 'v', 17, FrameMarker(17)}}, nullptr},
        {"sequence digits wider than a sequence number can be", {}, true, "out.dpx", 720, 486, 0, 12, true, false,
         STREAMS_OK, {{0, STREAMS_OUT_OF_RANGE}}, STREAMS_OK, STREAMS_OK, "", {}, {"out.dpx"}, {}, nullptr},
        {"audio off", {}, true, "out.dpx", 720, 486, 2, 4, false, false, STREAMS_OK, twoFrames, STREAMS_OK,
         STREAMS_OK, "out0000.dpx", {"out0000.dpx", "out0001.dpx"}, {"out.wav"}, {}, nullptr},
        {"audio on with a writer: a wav beside the sequence", {}, true, "out.dpx", 720, 486, 2, 4, true, false,
         STREAMS_OK, twoFrames, STREAMS_OK, STREAMS_OK, "out0000.dpx", {"out.wav"}, {},
         {{"out.wav", 'a', 0, kAudioMarker}}, nullptr},
        {"audio on with a writer: raw audio beside raw video", {}, true, "take.qovv", 720, 486, 2, 8, true, false,
         STREAMS_OK, twoFrames, STREAMS_OK, STREAMS_OK, "take.qovv", {"take.qovv", "take.qova"}, {"take.wav"},
         {{"take.qovv", 'v', 1, FrameMarker(1)}, {"take.qova", 'a', 0, kAudioMarker}}, nullptr},
        {"audio in the movie itself", {}, true, "take.mov", 720, 486, 2, 8, true, false, STREAMS_OK, twoFrames,
         STREAMS_OK, STREAMS_OK, "take.mov", {"take.mov"}, {"take.wav", "take.qova"},
         {{"take.mov", 'a', 0, kAudioMarker}}, nullptr},
        {"audio on without a writer", {"StreamsFileWav"}, true, "out.dpx", 720, 486, 2, 4, true, false,
         STREAMS_REFUSED, {}, 0, 0, "", {}, {"out.dpx", "out.wav", "out0000.dpx"}, {}, nullptr},
        {"audio on without a writer for raw audio", {"StreamsFileRawA"}, true, "take.qovv", 720, 486, 2, 8, true,
         false, STREAMS_REFUSED, {}, 0, 0, "", {}, {"take.qovv", "take.qova"}, {}, nullptr},
        {"no sound in the media: nothing to ask for", {"StreamsFileWav"}, true, "out.dpx", 720, 486, 0, 4, true,
         false, STREAMS_OK, twoFrames, STREAMS_OK, STREAMS_OK, "out0000.dpx", {"out0000.dpx"}, {"out.wav"}, {},
         nullptr},
        {"captions: a standard-definition movie and a caption file", {}, true, "clip.mov", 720, 486, 0, 8, true, true,
         STREAMS_OK, twoFrames, STREAMS_OK, STREAMS_OK, "clip.mov", {"clip.mov", "clip.scc"}, {},
         {{"clip.mov", 'c', 0, kCaptionMarker}}, nullptr},
        {"captions: a high-definition movie carries them alone", {}, true, "clip.mov", 1920, 1080, 0, 8, true, true,
         STREAMS_OK, twoFrames, STREAMS_OK, STREAMS_OK, "clip.mov", {"clip.mov"}, {"clip.scc"},
         {{"clip.mov", 'c', 0, kCaptionMarker}}, nullptr},
        {"captions: a standard-definition file without them gets a caption file", {}, true, "take.qovv", 720, 486,
         0, 8, true, true, STREAMS_OK, twoFrames, STREAMS_OK, STREAMS_OK, "take.qovv", {"take.qovv", "take.scc"},
         {}, {{"take.qovv", 'c', 0, kCaptionMarker}}, nullptr},
        {"captions dropped: a high-definition file without them", {}, true, "take.qovv", 1920, 1080, 0, 8, true, true,
         STREAMS_OK, twoFrames, STREAMS_OK, STREAMS_OK, "take.qovv", {"take.qovv"}, {"take.scc"}, {},
         "captions dropped"},
        {"captions dropped: no caption writer exists", {"StreamsFileScc"}, true, "take.qovv", 720, 486, 0, 8, true,
         true, STREAMS_OK, twoFrames, STREAMS_OK, STREAMS_OK, "take.qovv", {"take.qovv"}, {"take.scc"}, {},
         "captions dropped"},
        {"captions: the caption writer fails to open", {}, false, "take.qovv", 720, 486, 0, 8, true, true,
         STREAMS_REFUSED, {}, 0, 0, "", {}, {"take.qovv", "take.scc"}, {}, nullptr},
        {"an extension nobody writes", {}, true, "out.xyz", 720, 486, 0, 8, true, false, STREAMS_REFUSED, {}, 0, 0, "",
         {}, {"out.xyz"}, {}, nullptr},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new scope for each case: a case that leaves a class out relies on no registration from
        // the case before still being there.
        FakeFileFactoryScope scope;
        RegisterFakes(c.unregistered, c.sccWrites);
        ScratchDir dir;
        ASSERT_TRUE(dir.ok());

        // Stands ahead of the clip so that it outlives it, and is connected before the open so
        // that messages from Open are caught too.
        CaptureNode log;
        StreamsClip clip;
        clip.SetConnection(&log, StreamsLib::Connection::Log);
        StreamsDataClip settings;
        settings.SetType64(StreamsDataClip::FrameDigits, c.digits);
        settings.SetType64(StreamsDataClip::WriteAudio, c.audio);
        settings.SetType64(StreamsDataClip::WriteCaptions, c.captions);
        // Settings, media and request must all be in place before Open, because it is Open that
        // decides from them which companion files are needed and refuses when a writer for one is
        // missing.
        ASSERT_EQ(STREAMS_OK, clip.Set(&settings));
        StreamsDataMedia media;
        Describe(media, c.width, c.height, c.channels);
        ASSERT_EQ(STREAMS_OK, clip.Set(&media));
        StreamsDataFile request;
        request.SetTypePath(StreamsDataFile::Path, Path(dir.File(c.path)));
        request.SetType64(StreamsDataFile::Write, 1);
        ASSERT_EQ(STREAMS_OK, clip.Set(&request));

        ASSERT_EQ(c.openAnswer, clip.Open());
        if (c.openAnswer == STREAMS_OK) {
            for (const Written& w : c.frames) {
                StreamsDataVideoImage image;
                FillImage(image, w.index, FrameMarker(w.index));
                EXPECT_EQ(w.answer, clip.Write(&image)) << "frame " << w.index;
            }
            StreamsDataBlip blip;
            // 4 * 480 bytes are 480 samples of two bytes on two channels. The same blip is written
            // in each case, even when the media has no sound.
            FillBlip(blip, 4 * 480, kAudioMarker);
            EXPECT_EQ(c.blipAnswer, clip.Write(&blip));
            StreamsDataAncillary caption;
            FillCaption(caption, 0, kCaptionMarker);
            EXPECT_EQ(c.captionAnswer, clip.Write(&caption));

            clip.Query(&settings);
            // An empty expectation stays empty here; passed to dir.File it would turn into a path
            // inside the scratch folder.
            const std::string published = c.published[0] ? dir.File(c.published) : "";
            EXPECT_EQ(published, Utf8(settings.GetTypePath(StreamsDataClip::WrittenPath)));
        }
        // Closing also answers STREAMS_OK after an open that was refused.
        EXPECT_EQ(STREAMS_OK, clip.Close());
        if (c.logged) {
            EXPECT_NE(std::string::npos, log.All().find(c.logged)) << log.All();
        }

        // The files are looked at only after Close, when the writers have finished them.
        for (const char* name : c.present) EXPECT_TRUE(Exists(dir.File(name))) << name;
        for (const char* name : c.absent) EXPECT_FALSE(Exists(dir.File(name))) << name;
        for (const ReadBack& r : c.readBack) {
            // Uses the clip's own search for companions: reading captions from take.qovv works
            // only if the reader finds take.scc beside it.
            StreamsClip reader;
            ASSERT_EQ(STREAMS_OK, OpenToRead(reader, dir.File(r.file))) << r.file;
            const int got = r.kind == 'v' ? ReadFrame(reader, r.index)
                            : r.kind == 'a' ? ReadAudio(reader)
                                            : ReadCaption(reader);
            EXPECT_EQ(r.marker, got) << r.file << " " << r.kind;
        }
    }
}

// A writer whose file cannot be finished.
class UnfinishedWriter : public FakeFileNode {
public:
    using FakeFileNode::FakeFileNode;
    int Close() override {
        // The flag is read before the base class closes, as afterwards it would no longer tell
        // whether the node had been open.
        const bool writing = IsOpenFlag();
        const int rc = FakeFileNode::Close();
        // Turns only a success into a failure, so a real error from the base class comes through
        // unchanged, and closing a node that is not open is not reported as an error.
        return writing && rc == STREAMS_OK ? STREAMS_FILE_ERROR : rc;
    }
};

// Opens the clip to write dir/take.mov through a fake movie writer of the
// given class in place of the MOV node; with sound and captions on when the
// media has channels.
template <class Writer>
int OpenTakeThrough(StreamsClip& clip, ScratchDir& dir, int width, int height, int channels) {
    FakeFileSpec mov = SpecOf(kFakeTypes[1]);
    // Uses a class name that RegisterFakes has already added, so it has to run after it. The
    // lambda holds its own copy of the spec because the factory calls it later.
    const int added = AddStreamsFileClass("StreamsFileMov", [mov]() -> StreamsFile* { return new Writer(mov); });
    // Passed back as if it were the answer of Open, so the caller's single check covers a failed
    // registration too.
    if (added != STREAMS_OK) return added;
    // With no channels the clip keeps its default settings, and the test then deals with pictures
    // alone.
    if (channels > 0) {
        StreamsDataClip settings;
        settings.SetType64(StreamsDataClip::WriteAudio, 1);
        settings.SetType64(StreamsDataClip::WriteCaptions, 1);
        clip.Set(&settings);
    }
    StreamsDataMedia media;
    Describe(media, width, height, channels);
    clip.Set(&media);
    StreamsDataFile request;
    request.SetTypePath(StreamsDataFile::Path, Path(dir.File("take.mov")));
    request.SetType64(StreamsDataFile::Write, 1);
    clip.Set(&request);
    return clip.Open();
}

TEST(StreamsClipWriteTest, CloseAnswersTheFirstFailureOfTheNodesItCloses) {
    FakeFileFactoryScope scope;
    RegisterFakes();
    ScratchDir dir;
    StreamsClip clip;
    ASSERT_EQ(STREAMS_OK, OpenTakeThrough<UnfinishedWriter>(clip, dir, 720, 486, 0));
    StreamsDataVideoImage image;
    FillImage(image, 0, 1);
    ASSERT_EQ(STREAMS_OK, clip.Write(&image));
    // The movie node fails to close and the I/O node after it succeeds; the answer has to be the
    // earlier failure. The second Close then finds no open node and answers STREAMS_OK.
    EXPECT_EQ(STREAMS_FILE_ERROR, clip.Close()) << "the I/O node's success must not hide it";
    EXPECT_EQ(STREAMS_OK, clip.Close()) << "nothing left to close";
}

// A movie writer whose disk is full for pictures; it counts what else came.
class PictureRefusingWriter : public FakeFileNode {
public:
    using FakeFileNode::FakeFileNode;
    int Write(StreamsData* record) override {
        if (record->IsName("StreamsDataVideoImage")) return STREAMS_FILE_ERROR;
        // Counted before the base class is called, so a record counts as having arrived even if
        // writing it fails.
        ++others;
        return FakeFileNode::Write(record);
    }
    // Static because the factory creates the writer and the test never holds a pointer to it. It
    // outlives each writer, so the test sets it to 0 before use.
    static inline int others = 0;
};

TEST(StreamsClipWriteTest, AFrameWhosePictureFailedWritesNoSoundOrCaptions) {
    FakeFileFactoryScope scope;
    RegisterFakes();
    PictureRefusingWriter::others = 0;
    ScratchDir dir;
    StreamsClip clip;
    // At 1920 by 1080 the movie carries its captions itself, with no caption file beside it.
    // Picture, sound and captions would thus all go to this one writer, and its counter sees
    // anything that should have been held back.
    ASSERT_EQ(STREAMS_OK, OpenTakeThrough<PictureRefusingWriter>(clip, dir, 1920, 1080, 2));

    StreamsDataVideoImage image;
    FillImage(image, 0, 1);
    StreamsDataBlip blip;
    FillBlip(blip, 4 * 480, kAudioMarker);
    StreamsDataAncillary caption;
    FillCaption(caption, 0, kCaptionMarker);
    StreamsDataFrame frame;
    frame.AddData(&image, true);
    frame.AddData(&blip, true);
    frame.AddData(&caption, true);
    // The clip answers with the picture's error and stops there: neither the blip nor the caption
    // may reach the writer.
    EXPECT_EQ(STREAMS_FILE_ERROR, clip.Write(&frame));
    EXPECT_EQ(0, PictureRefusingWriter::others) << "the tracks would no longer line up";
    clip.Close();
}

TEST(StreamsClipWriteTest, ASequenceFrameWhoseFileCannotBeFinishedFailsAndDoesNotStay) {
    FakeFileFactoryScope scope;
    RegisterFakes();
    FakeFileSpec dpx = SpecOf(kFakeTypes[0]);
    // Takes the place of the dpx fake added by RegisterFakes, so each file of the sequence is
    // written by a node that fails to close.
    ASSERT_EQ(STREAMS_OK,
              AddStreamsFileClass("StreamsFileDpx", [dpx]() -> StreamsFile* { return new UnfinishedWriter(dpx); }));
    ScratchDir dir;
    StreamsClip clip;
    StreamsDataClip settings;
    // With three digits, frame 4 goes to out004.dpx, the name checked at the end.
    settings.SetType64(StreamsDataClip::FrameDigits, 3);
    clip.Set(&settings);
    StreamsDataFile request;
    request.SetTypePath(StreamsDataFile::Path, Path(dir.File("out.dpx")));
    request.SetType64(StreamsDataFile::Write, 1);
    clip.Set(&request);
    ASSERT_EQ(STREAMS_OK, clip.Open());
    StreamsDataVideoImage image;
    FillImage(image, 4, 1);
    // In a sequence each frame has a file of its own that is finished within Write, so a failing
    // close shows up in the answer for that frame and does not wait for the clip's Close.
    EXPECT_EQ(STREAMS_FILE_ERROR, clip.Write(&image));
    // The file whose close failed must be removed, or a later reader would count it as a frame of
    // the sequence.
    EXPECT_FALSE(Exists(dir.File("out004.dpx")));
}

}  // namespace
