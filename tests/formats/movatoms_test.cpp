// The atoms the MOV writer lays out: the file layout, the tree of "moov",
// the 64-bit forms, the sample descriptions and tables, and how audio and
// caption records become chunks. The bytes are read back with a small atom
// parser of the tests' own.
#include "formats/streamsfilemcref.h"
#include "streams/records/datamediafeatures.h"
#include "streams/factory/filefactory.h"
#include "system/mediaformat.h"
#include "system/widetext.h"
#include "tests/formats/support/movwritesupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using movw::Be16;
using movw::Be32;
using movw::Be64;
using movw::Box;
using movw::FindBox;
using movw::MovWriter;
using movw::ParseBoxes;
using movw::TypeText;

// Feeds made-up pictures, sound and captions to the MOV writer in memory and checks the atoms that
// come out, byte by byte. A test opens a MovWriter on a media record, passes records to
// w.node->Write, and closes the node through Finish, since Close is what puts "moov" behind the
// media data. Box offsets found by path are then read with the big-endian helpers at the byte
// positions of each atom's layout. Some tests look before Close instead, at the node's tracks and
// pending sound, or write "moov" directly after changing the tracks in memory. The last test needs
// no writer and asks the file nodes what they register.
const QOVTimeBase kNtsc(30000, 1001);
const uint32_t k2vuy = StreamsFourccCode("2vuy");

// Builds the record a writer is opened with. The audio format is given at 2 bytes per sample,
// interleaved; tests that send other sound records still get tracks in the records' own format, so
// only the channel count matters here. With the default of 0 channels the movie is opened without
// sound.
StreamsDataMedia Media(int width, int height, const QOVTimeBase& rate, int channels = 0, int fieldOrder = 0) {
    StreamsDataMedia media;
    media.SetType64(StreamsDataMedia::Width, width);
    media.SetType64(StreamsDataMedia::Height, height);
    media.SetTypeTimeBase(StreamsDataMedia::FrameRate, rate);
    media.SetTypeAudioBase(StreamsDataMedia::Audio, QOVAudioBase(48000, 2, channels, 0, 0, 1));
    media.SetType64(StreamsDataMedia::FieldOrder, fieldOrder);
    return media;
}

// Hands the writer's answer back unchecked, so that the calling test can assert it. The rate is
// fixed at kNtsc, which gives each frame a duration of 1001 in units of 1/30000 s.
int WriteFrame(MovWriter& w, uint32_t fourcc, int width, int height, int64_t number, int64_t timecode = 0,
               bool drop = false) {
    StreamsDataVideoImage image;
    movw::FillFrame(image, fourcc, width, height, kNtsc, number, uint32_t(number + 1));
    image.SetType64(StreamsDataVideoImage::Timecode, timecode);
    image.SetType64(StreamsDataVideoImage::DropFrame, drop ? 1 : 0);
    return w.node->Write(&image);
}

// The atoms of the finished file.
std::vector<Box> Finish(MovWriter& w) {
    // EXPECT rather than ASSERT, because the function returns a value; after a failed Close the
    // parse still runs and the caller's own checks fail too. The bytes stay readable after Close.
    EXPECT_EQ(STREAMS_OK, w.node->Close());
    return ParseBoxes(w.io->Bytes(), 0, w.io->Bytes().size());
}

// The first sample description entry of track n ("moov/trak#n/.../stsd").
size_t EntryOffset(const std::vector<Box>& top, int n) {
    // Tracks are counted from 0 in these paths, while the track IDs stored in the file start at 1,
    // so "trak#0" has ID 1.
    const Box* stsd = FindBox(top, "moov/trak#" + std::to_string(n) + "/mdia/minf/stbl/stsd");
    EXPECT_NE(nullptr, stsd);
    // The contents of "stsd" start with 4 bytes of version and flags and a 4-byte entry count,
    // hence the 8. Without the atom the answer is 0, which avoids a null dereference and lets the
    // following comparisons fail.
    return stsd ? stsd->BodyOffset() + 8 : 0;
}

// Does no bounds check: offset + count must lie within bytes.
std::string Text(const std::vector<uint8_t>& bytes, size_t offset, size_t count) {
    return std::string(reinterpret_cast<const char*>(bytes.data() + offset), count);
}

// Two frames are the smallest file that shows chunk alignment, the gap between chunks and a
// duration that is a sum. The checks go through the file from front to back.
TEST(MovAtomsTest, AFileIsTheExtendedMdatThenMoovWithVideoAndTimecodeTracks) {
    MovWriter w;
    StreamsDataMedia media = Media(64, 48, kNtsc);
    ASSERT_EQ(STREAMS_OK, w.Open(media));
    // 2vuy takes 2 bytes per pixel, so a frame is 64 * 48 * 2 = 6144 bytes.
    const int64_t frameBytes = 64 * 48 * 2;
    ASSERT_EQ(STREAMS_OK, WriteFrame(w, k2vuy, 64, 48, 0, 108000));
    ASSERT_EQ(STREAMS_OK, WriteFrame(w, k2vuy, 64, 48, 1, 108001));
    const auto top = Finish(w);
    const std::vector<uint8_t>& b = w.io->Bytes();

    // ASSERT, because top[0] and top[1] are indexed below.
    ASSERT_EQ(2u, top.size());
    EXPECT_EQ("mdat", TypeText(top[0].type));
    // A 32-bit size of 1 says that the real size is the 64-bit number after the type, at byte 8.
    // That makes the header 16 bytes instead of 8.
    EXPECT_EQ(1u, Be32(b, 0)) << "the 64-bit size form";
    EXPECT_EQ(16u, top[0].headerBytes);
    // "mdat" starts at byte 0, so its size is also the offset at which "moov" begins.
    EXPECT_EQ(top[1].offset, Be64(b, 8));
    EXPECT_EQ("moov", TypeText(top[1].type));
    EXPECT_EQ(b.size(), top[1].offset + top[1].size) << "nothing after moov";

    // Frame 0 on the first page after the header, its timecode sample right
    // behind it, frame 1 on the next page, zeros between.
    const Box* videoStco = FindBox(top, "moov/trak#0/mdia/minf/stbl/stco");
    const Box* timecodeStco = FindBox(top, "moov/trak#1/mdia/minf/stbl/stco");
    ASSERT_NE(nullptr, videoStco);
    ASSERT_NE(nullptr, timecodeStco);
    constexpr int64_t kPage = StreamsFileMov::kVideoChunkAlignment;
    // Rounds the end of frame 0 and its 4-byte timecode sample up to the next page. Were a page
    // 4096 bytes, the end would be 4096 + 6144 + 4 = 10244, and (10244 + 4095) / 4096 * 4096 =
    // 12288.
    const int64_t frame1 = (kPage + frameBytes + 4 + kPage - 1) / kPage * kPage;
    // "stco" holds version and flags, the chunk count at byte 4 and the offsets from byte 8 on.
    // Two entries for two frames means that each frame is a chunk of its own.
    EXPECT_EQ(2u, Be32(b, videoStco->BodyOffset() + 4));
    EXPECT_EQ(uint32_t(kPage), Be32(b, videoStco->BodyOffset() + 8));
    EXPECT_EQ(uint32_t(frame1), Be32(b, videoStco->BodyOffset() + 12));
    EXPECT_EQ(uint32_t(kPage + frameBytes), Be32(b, timecodeStco->BodyOffset() + 8));
    // The timecode sample is a plain 32-bit big-endian frame count, the value set on the image:
    // 108000 is one hour at 30 counted frames per second.
    EXPECT_EQ(108000u, Be32(b, size_t(kPage + frameBytes)));
    // The first 16 bytes are the "mdat" header; from there to the first page only padding may
    // appear.
    EXPECT_TRUE(std::all_of(b.begin() + 16, b.begin() + kPage, [](uint8_t v) { return v == 0; }));
    EXPECT_TRUE(std::all_of(b.begin() + kPage + frameBytes + 4, b.begin() + frame1, [](uint8_t v) { return v == 0; }));

    const Box& moov = top[1];
    // "mvhd" and the two tracks; without sound or caption records no further track is made.
    ASSERT_EQ(3u, moov.children.size());
    EXPECT_EQ("mvhd", TypeText(moov.children[0].type));
    const Box* mvhd = FindBox(top, "moov/mvhd");
    EXPECT_EQ(0u, Be32(b, mvhd->BodyOffset())) << "version 0";
    EXPECT_EQ(30000u, Be32(b, mvhd->BodyOffset() + 12));
    // In version 0 the time scale is at byte 12 and the duration at 16. Two frames of 1001 units
    // give 2002.
    EXPECT_EQ(2002u, Be32(b, mvhd->BodyOffset() + 16));
    // The last word of the 100-byte contents. IDs 1 and 2 are taken, so the next free one is 3.
    EXPECT_EQ(3u, Be32(b, mvhd->BodyOffset() + 96)) << "next track ID";

    const Box* videoTkhd = FindBox(top, "moov/trak#0/tkhd");
    // The top byte is the version, 0; the low four flag bits are all set.
    EXPECT_EQ(0x0000000Fu, Be32(b, videoTkhd->BodyOffset()));
    EXPECT_EQ(1u, Be32(b, videoTkhd->BodyOffset() + 12)) << "track ID";
    EXPECT_EQ(1u, Be16(b, videoTkhd->BodyOffset() + 32)) << "layer";
    // Width is a 16.16 fixed-point number, so 64 pixels are stored as 64 << 16.
    EXPECT_EQ(64u << 16, Be32(b, videoTkhd->BodyOffset() + 76));
    EXPECT_EQ(2u, Be32(b, FindBox(top, "moov/trak#1/tkhd")->BodyOffset() + 12));
    // The reference sits in the video track and names the timecode track by its ID, 2, not by its
    // position. Players find the timecode through it, so it must change along with the track
    // numbering.
    const Box* tref = FindBox(top, "moov/trak#0/tref/tmcd");
    ASSERT_NE(nullptr, tref);
    EXPECT_EQ(2u, Be32(b, tref->BodyOffset()));
    EXPECT_EQ(nullptr, FindBox(top, "moov/trak#1/tref"));
    const Box* elst = FindBox(top, "moov/trak#0/edts/elst");
    ASSERT_NE(nullptr, elst);
    EXPECT_EQ(0u, Be32(b, elst->BodyOffset()));
    // One edit covering the whole movie: the entry's duration, at byte 8, equals the 2002 of the
    // movie header.
    EXPECT_EQ(1u, Be32(b, elst->BodyOffset() + 4));
    EXPECT_EQ(2002u, Be32(b, elst->BodyOffset() + 8));

    const char* const handlers[][2] = {{"vide", "Apple Video Media Handler"}, {"tmcd", "Time Code Media Handler"}};
    for (int t = 0; t < 2; ++t) {
        const Box* hdlr = FindBox(top, "moov/trak#" + std::to_string(t) + "/mdia/hdlr");
        ASSERT_NE(nullptr, hdlr);
        EXPECT_EQ("mhlr", Text(b, hdlr->BodyOffset() + 4, 4));
        EXPECT_EQ(handlers[t][0], Text(b, hdlr->BodyOffset() + 8, 4));
        EXPECT_EQ("appl", Text(b, hdlr->BodyOffset() + 12, 4));
        // The handler name is a Pascal string: the byte at 24 is its length and the text follows
        // at 25. Comparing exactly that many characters checks the length byte as well.
        EXPECT_EQ(std::string(handlers[t][1]), Text(b, hdlr->BodyOffset() + 25, b[hdlr->BodyOffset() + 24]));
        // QuickTime has a second "hdlr" inside "minf", for the data handler, beside the media
        // handler in "mdia". The number of path steps tells the two apart.
        const Box* data = FindBox(top, "moov/trak#" + std::to_string(t) + "/mdia/minf/hdlr");
        ASSERT_NE(nullptr, data);
        EXPECT_EQ("dhlr", Text(b, data->BodyOffset() + 4, 4));
        EXPECT_EQ("alis", Text(b, data->BodyOffset() + 8, 4));
    }
    EXPECT_NE(nullptr, FindBox(top, "moov/trak#0/mdia/minf/vmhd"));
    const Box* gmhdTmcd = FindBox(top, "moov/trak#1/mdia/minf/gmhd/tmcd");
    ASSERT_NE(nullptr, gmhdTmcd);
    // The contents of this "tmcd" begin directly with a child atom, so its type is at byte 4,
    // behind the child's size.
    EXPECT_EQ("tcmi", Text(b, gmhdTmcd->BodyOffset() + 4, 4));
    EXPECT_EQ("QOVv", Text(b, EntryOffset(top, 0) + 20, 4)) << "vendor";
    EXPECT_EQ(nullptr, FindBox(top, "moov/trak#0/mdia/minf/stbl/stss")) << "every sample is a sync sample";
}

// Such sizes can't be written in a test, so two small frames are written and the node's track
// values are then raised in memory before "moov" is laid out. Each atom is expected to choose its
// form by its own values.
TEST(MovAtomsTest, OffsetsAndDurationsPast32BitsTakeTheWideForms) {
    MovWriter w;
    StreamsDataMedia media = Media(64, 48, kNtsc);
    ASSERT_EQ(STREAMS_OK, w.Open(media));
    ASSERT_EQ(STREAMS_OK, WriteFrame(w, k2vuy, 64, 48, 0));
    ASSERT_EQ(STREAMS_OK, WriteFrame(w, k2vuy, 64, 48, 1));

    // As if the capture had run past 4 GiB and 2^32 movie units: only the
    // video track's values are that large.
    const uint64_t longDuration = (uint64_t(1) << 32) + 7;
    // 5 * 2^30 + 12 = 5368709132, which is more than the 4294967295 a 32-bit offset can hold.
    const int64_t farOffset = (int64_t(5) << 30) + 12;
    MovTrack* video = w.node->FindTrack(0, kMovKindVideo);
    // Only the second offset is moved. One far chunk is enough to turn the whole table into the
    // 64-bit kind.
    video->chunkOffsets.back() = farOffset;
    video->tkhd.duration = longDuration;
    video->mdhd.duration = longDuration;
    w.node->GetMovie()->duration = longDuration;
    // Taken before the atom is written, because the parse below must start at the new "moov" and
    // not at the unfinished "mdat" in front of it.
    const size_t start = size_t(w.io->GetPosition());
    // Writes the atom tree directly instead of calling Close, so that the values changed above are
    // the ones laid out.
    ASSERT_TRUE(w.node->WriteAtom(MovCode("moov"), 0, nullptr, 0));
    const std::vector<uint8_t> b = w.io->Bytes();
    const auto top = ParseBoxes(b, start, b.size());

    const Box* mvhd = FindBox(top, "moov/mvhd");
    ASSERT_NE(nullptr, mvhd);
    // Version 1 in the top byte, with no flags.
    EXPECT_EQ(0x01000000u, Be32(b, mvhd->BodyOffset()));
    // Version 1 widens both dates to 8 bytes, which moves the duration from byte 16 to 4 + 8 + 8 +
    // 4 = 24. The three widened fields make the atom 120 bytes instead of 108.
    EXPECT_EQ(longDuration, Be64(b, mvhd->BodyOffset() + 24));
    EXPECT_EQ(120u, mvhd->size);
    const Box* tkhd = FindBox(top, "moov/trak#0/tkhd");
    EXPECT_EQ(0x0100000Fu, Be32(b, tkhd->BodyOffset()));
    // Here the track ID and a reserved word come between the dates and the duration: 4 + 8 + 8 + 4
    // + 4 = 28.
    EXPECT_EQ(longDuration, Be64(b, tkhd->BodyOffset() + 28));
    const Box* mdhd = FindBox(top, "moov/trak#0/mdia/mdhd");
    EXPECT_EQ(0x01000000u, Be32(b, mdhd->BodyOffset()));
    EXPECT_EQ(longDuration, Be64(b, mdhd->BodyOffset() + 24));
    // Both edit lists take the wide form, since an edit carries the movie's duration and not the
    // track's own.
    for (int t = 0; t < 2; ++t) {
        const Box* elst = FindBox(top, "moov/trak#" + std::to_string(t) + "/edts/elst");
        ASSERT_NE(nullptr, elst);
        EXPECT_EQ(0x01000000u, Be32(b, elst->BodyOffset())) << "track " << t;
        EXPECT_EQ(longDuration, Be64(b, elst->BodyOffset() + 8));
        EXPECT_EQ(0u, Be64(b, elst->BodyOffset() + 16)) << "media time";
        // The play rate as 16.16 fixed point, that is 1.0.
        EXPECT_EQ(0x00010000u, Be32(b, elst->BodyOffset() + 24));
    }
    // The timecode track's own values are small: its headers stay version 0.
    EXPECT_EQ(0x0000000Fu, Be32(b, FindBox(top, "moov/trak#1/tkhd")->BodyOffset()));
    EXPECT_EQ(0u, Be32(b, FindBox(top, "moov/trak#1/mdia/mdhd")->BodyOffset()));

    const Box* co64 = FindBox(top, "moov/trak#0/mdia/minf/stbl/co64");
    ASSERT_NE(nullptr, co64);
    EXPECT_EQ(nullptr, FindBox(top, "moov/trak#0/mdia/minf/stbl/stco"));
    EXPECT_EQ(2u, Be32(b, co64->BodyOffset() + 4));
    // The near first chunk keeps its value and is merely stored in 8 bytes, so the second entry is
    // at 8 + 8 = 16.
    EXPECT_EQ(uint64_t(StreamsFileMov::kVideoChunkAlignment), Be64(b, co64->BodyOffset() + 8));
    EXPECT_EQ(uint64_t(farOffset), Be64(b, co64->BodyOffset() + 16));
    EXPECT_NE(nullptr, FindBox(top, "moov/trak#1/mdia/minf/stbl/stco")) << "the timecode track's chunk is near";
}

// The fields and the aspect are set on the image and not on the media record, so this checks that
// the description is made from the frame written.
TEST(MovAtomsTest, VideoSampleDescriptionCarriesFormatFieldsAndAspect) {
    MovWriter w;
    StreamsDataMedia media = Media(720, 486, kNtsc);
    ASSERT_EQ(STREAMS_OK, w.Open(media));
    StreamsDataVideoImage image;
    movw::FillFrame(image, StreamsFourccCode("v210"), 720, 486, kNtsc, 0, 1);
    image.SetType64(StreamsDataVideoImage::FieldOrder, kScanUpperFieldFirst);
    image.SetTypeRect(StreamsDataVideoImage::PixelAspect, StreamsRect(0, 0, 10, 11));
    ASSERT_EQ(STREAMS_OK, w.node->Write(&image));
    const auto top = Finish(w);
    const std::vector<uint8_t>& b = w.io->Bytes();
    const size_t e = EntryOffset(top, 0);

    // 86 bytes of fixed fields, 10 of "fiel", 16 of "pasp" and a 4-byte zero word add up to 116.
    // Any extension added or dropped changes this number and the offsets after it.
    EXPECT_EQ(116u, Be32(b, e));
    EXPECT_EQ("v210", Text(b, e + 4, 4));
    EXPECT_EQ(1u, Be16(b, e + 14)) << "data reference";
    EXPECT_EQ(720u, Be16(b, e + 32));
    EXPECT_EQ(486u, Be16(b, e + 34));
    // 72 dots per inch as 16.16 fixed point.
    EXPECT_EQ(0x00480000u, Be32(b, e + 36));
    EXPECT_EQ(1u, Be16(b, e + 48)) << "frame count";
    // The compressor name is a Pascal string in a field of 32 bytes. Its 12 characters occupy
    // bytes 51 to 62, so byte 63 must already be zero fill.
    EXPECT_EQ(12u, b[e + 50]);
    EXPECT_EQ("10 bit YCbCr", Text(b, e + 51, 12));
    EXPECT_EQ(0u, b[e + 63]);
    EXPECT_EQ(20u, Be16(b, e + 82)) << "depth";
    // A colour table ID of -1, which means that no table follows.
    EXPECT_EQ(0xFFFFu, Be16(b, e + 84));
    EXPECT_EQ("fiel", Text(b, e + 90, 4));
    // Two fields, with ordering 1 standing for the upper field first.
    EXPECT_EQ(2u, b[e + 94]);
    EXPECT_EQ(1u, b[e + 95]);
    EXPECT_EQ("pasp", Text(b, e + 100, 4));
    EXPECT_EQ(10u, Be32(b, e + 104));
    EXPECT_EQ(11u, Be32(b, e + 108));
    EXPECT_EQ(0u, Be32(b, e + 112)) << "terminator";
}

// The format field normally holds four characters, but uncompressed RGB is marked in QuickTime by
// the number 24, 0x18, in the same place.
TEST(MovAtomsTest, RgbFramesAreStoredWithTheNumber24) {
    MovWriter w;
    StreamsDataMedia media = Media(16, 8, kNtsc);
    ASSERT_EQ(STREAMS_OK, w.Open(media));
    ASSERT_EQ(STREAMS_OK, WriteFrame(w, StreamsFourccCode("rgb "), 16, 8, 0));
    const auto top = Finish(w);
    EXPECT_EQ(0x00000018u, Be32(w.io->Bytes(), EntryOffset(top, 0) + 4));
}

TEST(MovAtomsTest, TimecodeDescriptionOfDropFrameNtsc) {
    MovWriter w;
    StreamsDataMedia media = Media(64, 48, kNtsc);
    ASSERT_EQ(STREAMS_OK, w.Open(media));
    // 107892 is one hour in drop-frame counting: 108000 less the 2 numbers left out in 54 of the
    // 60 minutes, 108 in all.
    ASSERT_EQ(STREAMS_OK, WriteFrame(w, k2vuy, 64, 48, 0, 107892, true));
    const auto top = Finish(w);
    const std::vector<uint8_t>& b = w.io->Bytes();
    const size_t e = EntryOffset(top, 1);
    // 34 bytes of fixed fields and a "name" atom of 20: its 8-byte header, 2 bytes of length, 2 of
    // language and the 8 letters of "Untitled".
    EXPECT_EQ(54u, Be32(b, e));
    EXPECT_EQ("tmcd", Text(b, e + 4, 4));
    EXPECT_EQ(1u, Be32(b, e + 20)) << "drop frame";
    EXPECT_EQ(30000u, Be32(b, e + 24));
    EXPECT_EQ(1001u, Be32(b, e + 28));
    // The number of frames counted per second is a whole 30, although 30000 / 1001 is about 29.97.
    // The drop-frame flag above makes up for the difference.
    EXPECT_EQ(30u, b[e + 32]);
    EXPECT_EQ(20u, Be32(b, e + 34));
    EXPECT_EQ("name", Text(b, e + 38, 4));
    EXPECT_EQ("Untitled", Text(b, e + 46, 8));
    const Box* stsz = FindBox(top, "moov/trak#1/mdia/minf/stbl/stsz");
    // Samples all have the fixed size 4, and there is one of them.
    EXPECT_EQ(4u, Be32(b, stsz->BodyOffset() + 4));
    EXPECT_EQ(1u, Be32(b, stsz->BodyOffset() + 8));
    const Box* stts = FindBox(top, "moov/trak#1/mdia/minf/stbl/stts");
    EXPECT_EQ(1u, Be32(b, stts->BodyOffset() + 8));
    EXPECT_EQ(1001u, Be32(b, stts->BodyOffset() + 12)) << "the video's duration";
}

// A codec can hand over its own sample description as the side data of a frame. The frame here is
// plain 2vuy, so an "avc1" entry in the file can only have come from that side data.
TEST(MovAtomsTest, ACodecsStoredDescriptionReplacesTheGeneratedOne) {
    MovWriter w;
    StreamsDataMedia media = Media(64, 48, kNtsc);
    ASSERT_EQ(STREAMS_OK, w.Open(media));
    // Header fields in host order, then an extension atom in file order.
    std::vector<uint8_t> description(86 + 10, 0);
    // Copies the number in the machine's byte order. The checks below read big-endian, so they
    // pass only if the writer has converted each of these header fields.
    auto host32 = [&](size_t at, uint32_t v) { std::memcpy(description.data() + at, &v, 4); };
    auto host16 = [&](size_t at, uint16_t v) { std::memcpy(description.data() + at, &v, 2); };
    // The description begins with its own length: 86 bytes of header and 10 of extension.
    host32(0, 96);
    host32(4, StreamsFourccCode("avc1"));
    host16(14, 1);
    host32(20, StreamsFourccCode("abcd"));
    host16(32, 64);
    host16(34, 48);
    description[50] = 3;
    std::memcpy(description.data() + 51, "AVC", 3);
    host16(82, 24);
    host16(84, 0xFFFF);
    // Already in file order, so the writer must copy it as it is; swapping bytes here would spoil
    // it.
    const uint8_t extension[10] = {0, 0, 0, 10, 'f', 'i', 'e', 'l', 2, 14};
    std::memcpy(description.data() + 86, extension, sizeof extension);

    StreamsDataVideoImage image;
    // The first frame written carries it, though its number is not 0.
    movw::FillFrame(image, k2vuy, 64, 48, kNtsc, 7, 1);
    // The size is set before the pointer is asked for, because the copy below writes that many
    // bytes through it.
    image.SetType64(StreamsDataVideoImage::SideDataSize, int64_t(description.size()));
    std::memcpy(reinterpret_cast<void*>(image.GetTypePointer(StreamsDataVideoImage::SideData)), description.data(),
                description.size());
    ASSERT_EQ(STREAMS_OK, w.node->Write(&image));
    const auto top = Finish(w);
    const std::vector<uint8_t>& b = w.io->Bytes();
    const size_t e = EntryOffset(top, 0);
    // The length stays 96: no generated "fiel" or "pasp" and no closing zero word is added to a
    // stored description.
    EXPECT_EQ(96u, Be32(b, e));
    EXPECT_EQ("avc1", Text(b, e + 4, 4));
    EXPECT_EQ(1u, Be16(b, e + 14));
    EXPECT_EQ("abcd", Text(b, e + 20, 4));
    EXPECT_EQ(64u, Be16(b, e + 32));
    EXPECT_EQ(48u, Be16(b, e + 34));
    EXPECT_EQ("AVC", Text(b, e + 51, 3));
    EXPECT_EQ(24u, Be16(b, e + 82));
    EXPECT_EQ(0, std::memcmp(b.data() + e + 86, extension, sizeof extension));
    EXPECT_NE(nullptr, FindBox(top, "moov/trak#1/mdia/minf/gmhd")) << "and the timecode track";
}

// Covers how channels are divided among tracks, for both sample layouts. The expected bytes of
// each track are collected while the records are written, then compared with the track's chunk.
TEST(MovAtomsTest, SoundTracksFollowTheChannelLayout) {
    struct Case {
        const char* what;
        int channels;
        bool interleaved;
        int64_t oneTrackPerChannel;  // StreamsDataMedia::Value19
        int tracks;
    } cases[] = {
        {"interleaved pairs", 4, true, 0, 2},
        {"interleaved, one track per channel", 4, true, 1, 4},
        {"planar pairs", 4, false, 0, 2},
        {"planar, one track per channel", 4, false, 1, 4},
        {"an odd count gives one track per channel", 3, true, 0, 3},
    };
    // 3 bytes per sample differs from the 2 in the media record, which shows that the tracks
    // follow the sound records.
    constexpr int kBytes = 3;
    constexpr int64_t kFrames = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MovWriter w;
        StreamsDataMedia media = Media(64, 48, kNtsc, c.channels);
        media.SetType64(StreamsDataMedia::Value19, c.oneTrackPerChannel);
        ASSERT_EQ(STREAMS_OK, w.Open(media));
        const QOVAudioBase audio(48000, kBytes, c.channels, 0, 0, c.interleaved ? 1 : 0);
        // 4 channels in 2 tracks give 2 per track; 3 channels in 3 tracks give 1.
        const int perTrack = c.channels / c.tracks;
        std::vector<std::vector<uint8_t>> expected(size_t(c.tracks));
        for (size_t r = 0; r < StreamsFileMov::kAudioRecordsPerFlush; ++r) {
            StreamsDataBlip blip;
            movw::FillBlip(blip, audio, int64_t(r), kFrames, uint32_t(r + 9));
            const uint8_t* s = blip.GetSamples();
            for (int64_t f = 0; f < kFrames; ++f) {
                // Frames outside and channels inside, because a track stores its channels
                // interleaved even when the source is planar. For channel 2 of frame 3, with 4
                // channels, the sample is at (3 * 4 + 2) * 3 = 42 when interleaved and at (2 * 10
                // + 3) * 3 = 69 when planar.
                for (int ch = 0; ch < c.channels; ++ch) {
                    // Interleaved: frame after frame; planar: channel blocks.
                    const uint8_t* sample = c.interleaved ? s + (f * c.channels + ch) * kBytes
                                                          : s + (ch * kFrames + f) * kBytes;
                    // With 2 channels per track, channels 0 and 1 go to track 0, and 2 and 3 to
                    // track 1.
                    auto& track = expected[size_t(ch / perTrack)];
                    track.insert(track.end(), sample, sample + kBytes);
                }
            }
            const int rc = w.node->Write(&blip);
            // Sound is gathered before it is written, and the tracks are not made until the record
            // that fills the group arrives. Pictures aren't needed for this.
            if (r + 1 < StreamsFileMov::kAudioRecordsPerFlush) {
                ASSERT_EQ(STREAMS_OK, rc);
                EXPECT_EQ(0, w.node->CountTracks(kMovKindSound)) << "pending until the 16th record";
            } else {
                ASSERT_EQ(STREAMS_OK, rc);
            }
        }
        ASSERT_EQ(c.tracks, w.node->CountTracks(kMovKindSound));
        for (int h = 0; h < c.tracks; ++h) {
            const MovTrack* t = w.node->FindTrack(h, kMovKindSound);
            // No picture was written, so the sound tracks take the IDs from 1 on.
            EXPECT_EQ(uint32_t(h + 1), t->tkhd.trackId);
            EXPECT_EQ(perTrack, t->sampleDescription.channels);
            EXPECT_EQ(uint32_t(perTrack * kBytes), t->sampleDescription.bytesPerFrame);
            // The whole group of records becomes a single chunk in each track.
            ASSERT_EQ(1u, t->chunkOffsets.size());
            const std::vector<uint8_t>& b = w.io->Bytes();
            const auto at = b.begin() + t->chunkOffsets[0];
            // The length comes from the expected data, so this covers the samples of all the
            // gathered records in order.
            EXPECT_EQ(expected[size_t(h)], std::vector<uint8_t>(at, at + int64_t(expected[size_t(h)].size())))
                << "track " << h;
        }
    }
}

TEST(MovAtomsTest, SoundDescriptionOfLittleEndian24BitPairs) {
    MovWriter w;
    StreamsDataMedia media = Media(64, 48, kNtsc, 2);
    ASSERT_EQ(STREAMS_OK, w.Open(media));
    StreamsDataBlip blip;
    movw::FillBlip(blip, QOVAudioBase(48000, 3, 2, 0, 0, 1), 0, 100, 1);
    // One record is far below a full group; Close in Finish has to write what is still pending.
    ASSERT_EQ(STREAMS_OK, w.node->Write(&blip));
    const auto top = Finish(w);
    const std::vector<uint8_t>& b = w.io->Bytes();
    const size_t e = EntryOffset(top, 0);
    // 36 bytes of basic fields, 16 added by version 1 and 38 of "wave" make 90.
    EXPECT_EQ(90u, Be32(b, e));
    EXPECT_EQ("in24", Text(b, e + 4, 4));
    EXPECT_EQ(1u, Be16(b, e + 16)) << "version";
    EXPECT_EQ(2u, Be16(b, e + 24)) << "channels";
    // Stays at 16 for 24-bit sound; the true sample size is in the version 1 fields, at byte 48.
    EXPECT_EQ(16u, Be16(b, e + 26));
    EXPECT_EQ(0xFFFFu, Be16(b, e + 28));
    // The rate is 16.16 fixed point. The shift must be unsigned, since 48000 << 16 doesn't fit a
    // signed 32-bit int.
    EXPECT_EQ(48000u << 16, Be32(b, e + 32));
    EXPECT_EQ(1u, Be32(b, e + 36));
    EXPECT_EQ(3u, Be32(b, e + 40));
    // 2 channels of 3 bytes.
    EXPECT_EQ(6u, Be32(b, e + 44)) << "bytes per frame";
    EXPECT_EQ(3u, Be32(b, e + 48));
    // An 8-byte header, "frma" repeating the format in 12 bytes, "enda" in 10 and an 8-byte
    // terminator make 38. The value 1 in "enda" marks the samples as little-endian.
    const uint8_t wave[38] = {0, 0, 0, 38, 'w', 'a', 'v', 'e', 0, 0, 0, 12, 'f', 'r', 'm', 'a', 'i', 'n', '2',
                              '4', 0, 0, 0, 10, 'e', 'n', 'd', 'a', 0, 1, 0, 0, 0, 8, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(b.data() + e + 52, wave, sizeof wave));
    // A file of sound alone counts its movie in 1/600 s and its track in
    // samples at the track's own rate.
    EXPECT_EQ(600u, Be32(b, FindBox(top, "moov/mvhd")->BodyOffset() + 12));
    const Box* mdhd = FindBox(top, "moov/trak#0/mdia/mdhd");
    EXPECT_EQ(48000u, Be32(b, mdhd->BodyOffset() + 12));
    EXPECT_EQ(100u, Be32(b, mdhd->BodyOffset() + 16));
}

// The size table and the format depend on the whole run of records. One CEA-708 packet makes the
// track "c708" even if pairs came first, and sizes that differ need a table entry per sample.
TEST(MovAtomsTest, CaptionSamplesOfOneSizeOrMany) {
    struct Case {
        const char* what;
        std::vector<int> packetSizes;  // 0: a CEA-608 record
        uint32_t fixedSize;
        const char* format;
    } cases[] = {
        {"CEA-608 pairs", {0, 0, 0}, 20, "c608"},
        {"CEA-708 packets of one size", {10, 10}, 18, "c708"},
        {"CEA-708 packets of several sizes", {10, 20, 10}, 0, "c708"},
        {"a packet after pairs", {0, 0, 14}, 0, "c708"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MovWriter w;
        StreamsDataMedia media = Media(64, 48, kNtsc);
        ASSERT_EQ(STREAMS_OK, w.Open(media));
        // The video frame gives the caption track its width and its frame duration, both checked
        // at the end of the loop.
        ASSERT_EQ(STREAMS_OK, WriteFrame(w, k2vuy, 64, 48, 0));
        std::vector<uint32_t> sizes;
        int n = 0;
        for (int size : c.packetSizes) {
            StreamsDataAncillary record;
            if (size == 0) {
                movw::FillCaption608(record, n, StreamsDataAncillary::kNoCaption);
                // A pair record is stored as two atoms of 10 bytes, "cdat" and "cdt2".
                sizes.push_back(20);
            } else {
                movw::FillCaption708(record, n, std::vector<uint8_t>(size_t(size), uint8_t(n)));
                // A packet is stored behind an 8-byte atom header, so 10 bytes become a sample of
                // 18.
                sizes.push_back(uint32_t(size + 8));
            }
            ASSERT_EQ(STREAMS_OK, w.node->Write(&record));
            ++n;
        }
        const auto top = Finish(w);
        const std::vector<uint8_t>& b = w.io->Bytes();
        // Track 2 comes after video and timecode.
        EXPECT_EQ(c.format, Text(b, EntryOffset(top, 2) + 4, 4));
        const Box* stsz = FindBox(top, "moov/trak#2/mdia/minf/stbl/stsz");
        ASSERT_NE(nullptr, stsz);
        EXPECT_EQ(c.fixedSize, Be32(b, stsz->BodyOffset() + 4));
        EXPECT_EQ(uint32_t(sizes.size()), Be32(b, stsz->BodyOffset() + 8));
        if (c.fixedSize == 0) {
            // A fixed size of 0 announces one 4-byte entry per sample, starting after the count at
            // byte 12.
            for (size_t i = 0; i < sizes.size(); ++i) EXPECT_EQ(sizes[i], Be32(b, stsz->BodyOffset() + 12 + 4 * i));
        } else {
            // The 8-byte header, version, fixed size and count, and nothing more.
            EXPECT_EQ(20u, stsz->size) << "no table";
        }
        const Box* stco = FindBox(top, "moov/trak#2/mdia/minf/stbl/stco");
        ASSERT_NE(nullptr, stco);
        const size_t chunk = Be32(b, stco->BodyOffset() + 8);
        if (c.packetSizes[0] == 0) {
            // 0x80 is a CEA-608 null byte with its odd parity bit set. A record without captions
            // is still stored, so that the sample count keeps step with the frames.
            const uint8_t none[20] = {0, 0, 0, 10, 'c', 'd', 'a', 't', 0x80, 0x80,
                                      0, 0, 0, 10, 'c', 'd', 't', '2', 0x80, 0x80};
            EXPECT_EQ(0, std::memcmp(b.data() + chunk, none, sizeof none));
        } else {
            EXPECT_EQ(sizes[0], Be32(b, chunk));
            EXPECT_EQ("ccdp", Text(b, chunk + 4, 4));
        }
        const Box* tkhd = FindBox(top, "moov/trak#2/tkhd");
        EXPECT_EQ(64u << 16, Be32(b, tkhd->BodyOffset() + 76)) << "the video's width";
        const Box* stts = FindBox(top, "moov/trak#2/mdia/minf/stbl/stts");
        // One run for all samples, each lasting a video frame.
        EXPECT_EQ(uint32_t(sizes.size()), Be32(b, stts->BodyOffset() + 8));
        EXPECT_EQ(1001u, Be32(b, stts->BodyOffset() + 12));
    }
}

// Separates records that are passed over with STREAMS_OK from those refused with an error. In
// neither case may the file grow.
TEST(MovAtomsTest, RecordsTheWriterDoesNotTakeWriteNothing) {
    MovWriter w;
    StreamsDataMedia media = Media(64, 48, kNtsc, 2);
    ASSERT_EQ(STREAMS_OK, w.Open(media));
    // Taken after Open, which may already have written the start of the file.
    const size_t before = w.io->Bytes().size();
    StreamsDataMedia other;
    EXPECT_EQ(STREAMS_OK, w.node->Write(&other)) << "another class";
    StreamsDataBlip noChannels;
    movw::FillBlip(noChannels, QOVAudioBase(48000, 2, 0, 0, 0, 1), 0, 0, 1);
    // The size is set by hand so that the record claims to hold data and is refused for its
    // missing channels, not taken for an empty one.
    noChannels.SetType64(StreamsDataBlip::Size, 64);
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, w.node->Write(&noChannels));
    StreamsDataBlip stereo;
    movw::FillBlip(stereo, QOVAudioBase(48000, 2, 2, 0, 0, 1), 0, 100, 1);
    // Accepted but held back until the group is full, which is why the file size below is still
    // unchanged.
    EXPECT_EQ(STREAMS_OK, w.node->Write(&stereo));
    StreamsDataBlip mono;
    movw::FillBlip(mono, QOVAudioBase(48000, 2, 1, 0, 0, 1), 1, 100, 2);
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, w.node->Write(&mono)) << "the sound tracks keep their format";
    EXPECT_EQ(before, w.io->Bytes().size());
    // The stereo record alone is waiting; a refused record must not stay in the queue, or it would
    // be written at Close.
    EXPECT_EQ(1u, w.node->GetMovie()->pendingAudio.size());
}

TEST(MovAtomsTest, TheNodesRegisterWhatTheyHandle) {
    StreamsFileMov mov;
    StreamsDataMediaFeatures features;
    ASSERT_EQ(STREAMS_OK, mov.Query(&features));
    // A single file type, so index 0 is the only one asked for below.
    EXPECT_EQ(1, features.GetType64(StreamsDataMediaFeatures::FileTypeCount));
    StreamsPath text;
    features.QueryTypePathN(StreamsDataMediaFeatures::FileTypeExtension, text, 0);
    EXPECT_EQ("mov", QOVUtf8FromWide(text.GetWide()));
    features.QueryTypePathN(StreamsDataMediaFeatures::FileTypeNode, text, 0);
    EXPECT_EQ("StreamsFileMov", QOVUtf8FromWide(text.GetWide()));
    int64_t flags = 0;
    features.QueryType64N(StreamsDataMediaFeatures::FileTypeFlags, flags, 0);
    EXPECT_EQ(0x2F, flags);
    StreamsPath toolkit;
    features.QueryTypePathN(StreamsDataMediaFeatures::ToolkitDescription, toolkit, 0);
    EXPECT_EQ("QOV MOV File Parser", QOVUtf8FromWide(toolkit.GetWide()));
    int64_t video = 0;
    features.QueryType64N(StreamsDataMediaFeatures::VideoFourcc, video, 0);
    EXPECT_EQ(int64_t(StreamsFourccCode("CONT")), video);
    // The order is part of the check, as entries are compared by index. Beside "in24" and its like
    // stand the same four letters reversed.
    const char* const audio[] = {"sowt", "twos", "42ni", "in24", "23ni", "in32", "23lf", "fl32", "46lf", "fl64"};
    ASSERT_EQ(10, features.GetType64(StreamsDataMediaFeatures::AudioCount));
    for (int i = 0; i < 10; ++i) {
        int64_t code = 0;
        features.QueryType64N(StreamsDataMediaFeatures::AudioFourcc, code, i);
        EXPECT_EQ(TypeText(uint32_t(code)), audio[i]);
    }

    // Nodes are created by name below, which needs them to be registered first.
    ASSERT_EQ(STREAMS_OK, RegisterFileNodesForTest());
    std::unique_ptr<StreamsLib> reference(CreateStreamsFile(StreamsPath("StreamsFileMcRef")));
    ASSERT_NE(nullptr, reference);
    StreamsDataMediaFeatures none;
    // The answer of Query is not checked; what counts is that no file type was added, so that this
    // node is not offered for any extension.
    reference->Query(&none);
    EXPECT_EQ(0, none.GetType64(StreamsDataMediaFeatures::FileTypeCount)) << "no file types";
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, reference->Open());
}

}  // namespace
