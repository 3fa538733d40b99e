// The GUI service object: one instance for the whole process, the frame
// scaler's placement, video images as QImages, the thumbnail cache, and the
// stored codec preferences handed to the real codec pack.
#include "app/services/datasingleton.h"
#include "app/services/preferredcodecs.h"
#include "streams/clip/streamspack.h"
#include "streams/records/datacodecfeatures.h"
#include "streams/records/datapack.h"
#include "streams/records/datavideoimage.h"
#include "streams/values/fourcc.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kBgra = StreamsFourccCode("BGRA");

// A "BGRA" picture whose every pixel tells its place: blue = x, green = y,
// red = x ^ y.
void fillPicture(StreamsDataVideoImage* image, int width, int height, int numerator = 1, int denominator = 1) {
    // The format, both dimensions, the row length and the byte count are set before GetPicture,
    // because the loops write width * height * 4 bytes through the pointer it gives. Rows are
    // packed, so pixel (x, y) lies at (y * width + x) * 4.
    image->SetType64(StreamsDataVideoImage::PixelFormat, kBgra);
    image->SetType64(StreamsDataVideoImage::Width, width);
    image->SetType64(StreamsDataVideoImage::Height, height);
    image->SetType64(StreamsDataVideoImage::RowBytes, width * 4);
    image->SetType64(StreamsDataVideoImage::Size, int64_t(width) * height * 4);
    image->SetTypeRect(StreamsDataVideoImage::PixelAspect, StreamsRect(0, 0, numerator, denominator));
    uint8_t* p = image->GetPicture();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* px = p + (int64_t(y) * width + x) * 4;
            // The casts keep the low eight bits, so the pattern repeats every 256 pixels: x = 300
            // is stored as 44. A pixel is black only where x and y are both multiples of 256.
            px[0] = uint8_t(x);
            px[1] = uint8_t(y);
            px[2] = uint8_t(x ^ y);
            // Opaque, since pictureBox passes over pixels whose alpha is 0.
            px[3] = 255;
        }
    }
}

// Sets the pixel format alone, because the size goes to scaleFrame as arguments. It hands back the
// caller's own pointer, so it can stand inside the call.
StreamsDataVideoImage* targetImage(StreamsDataVideoImage* image) {
    image->SetType64(StreamsDataVideoImage::PixelFormat, kBgra);
    return image;
}

// The bounding box of the target's non-black pixels.
QRect pictureBox(StreamsDataVideoImage* target) {
    const int width = int(target->GetType64(StreamsDataVideoImage::Width));
    const int height = int(target->GetType64(StreamsDataVideoImage::Height));
    const int64_t rowBytes = target->GetType64(StreamsDataVideoImage::RowBytes);
    const uint8_t* p = target->GetPicture();
    // Starts as a null rectangle, which |= replaces with the first pixel found and then grows. A
    // wholly black target therefore gives a null box.
    QRect box;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* px = p + y * rowBytes + x * 4;
            // Bars around the picture don't count, whether they are transparent or opaque black.
            if (px[3] != 0 && (px[0] | px[1] | px[2]) != 0) box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

}  // namespace

TEST(DataSingleton, InstanceFromEightThreadsIsBuiltOnce) {
    std::vector<QmrDataSingleton*> seen(8, nullptr);
    std::vector<std::thread> threads;
    // Each thread writes its own element of a vector sized beforehand, so no lock is needed. The
    // index is captured by value because the loop goes on changing it, and the elements are read
    // only after every join.
    for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = QmrDataSingleton::instance(); });
    for (auto& thread : threads) thread.join();
    for (QmrDataSingleton* one : seen) EXPECT_EQ(one, seen[0]);
    ASSERT_NE(seen[0], nullptr);
    EXPECT_TRUE(QmrDataSingleton::codecPack()->IsOpen());
}

TEST(DataSingleton, CapturingIsATestAndSet) {
    // The flag belongs to the whole process, so this call just brings it to a known state and its
    // answer is ignored. Each later call answers the value held before it: false, then true, and
    // true again when it is switched off.
    QmrDataSingleton::setCapturing(false);
    EXPECT_FALSE(QmrDataSingleton::setCapturing(true));
    EXPECT_TRUE(QmrDataSingleton::setCapturing(true));
    EXPECT_TRUE(QmrDataSingleton::isCapturing());
    EXPECT_TRUE(QmrDataSingleton::setCapturing(false));
    EXPECT_FALSE(QmrDataSingleton::isCapturing());
}

// The expected places come from shrinking to fit and centring, with fractions dropped. 1920 x 1080
// into 160 x 120 is divided by 12, giving 160 x 90 with (120 - 90) / 2 = 15 rows above. A picture
// smaller than the target is not enlarged: 100 x 50 in 160 x 90 stays as it is, at (30, 20). For
// 720 x 486 at 10:11, 654 * 90 / 486 gives 121 columns, and (160 - 121) / 2 gives 19.
TEST(DataSingleton, ScaleFramePlacesThePictureKeepingItsDisplayAspect) {
    struct Case {
        int width, height, numerator, denominator, targetWidth, targetHeight;
        QRect placed;
    } cases[] = {
        {1920, 1080, 1, 1, 160, 90, QRect(0, 0, 160, 90)},
        {1920, 1080, 1, 1, 160, 120, QRect(0, 15, 160, 90)},
        {100, 50, 1, 1, 160, 90, QRect(30, 20, 100, 50)},
        // 720 x 486 at 10:11 shows 654 wide: fitted by height.
        {720, 486, 10, 11, 160, 90, QRect(19, 0, 121, 90)},
        // Fitted by width: 654 x 486 into 160 x 160.
        {720, 486, 10, 11, 160, 160, QRect(0, 21, 160, 118)},
        // Odd terms whose product passes 32 bits stay inside the target.
        {1920, 1080, 2147483, 2147481, 160, 90, QRect(0, 0, 160, 90)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.numerator << ":" << c.denominator
                                        << " into " << c.targetWidth << "x" << c.targetHeight);
        StreamsDataVideoImage source, target;
        fillPicture(&source, c.width, c.height, c.numerator, c.denominator);
        ASSERT_EQ(QmrDataSingleton::instance()->scaleFrame(&source, targetImage(&target), c.targetWidth,
                                                            c.targetHeight),
                  STREAMS_OK);
        // The target has the full size asked for, bars included; only the box below tells where
        // the picture lies within it.
        EXPECT_EQ(target.GetType64(StreamsDataVideoImage::Width), c.targetWidth);
        EXPECT_EQ(target.GetType64(StreamsDataVideoImage::Height), c.targetHeight);
        const QRect box = pictureBox(&target);
        // The picture's own black corner pixel (0, 0) may trim the box by one.
        EXPECT_LE(std::abs(box.left() - c.placed.left()), 1) << box.x() << "," << box.y() << " " << box.width();
        EXPECT_LE(std::abs(box.top() - c.placed.top()), 1);
        // QRect's right and bottom are inclusive: a picture placed at (0, 15, 160, 90) ends at
        // column 159 and row 104. These two edges get no tolerance.
        EXPECT_EQ(box.right(), c.placed.right());
        EXPECT_EQ(box.bottom(), c.placed.bottom());
    }
    // A source that was never given a size or a picture must be answered with an error, even
    // though the target is a valid one.
    StreamsDataVideoImage empty, target;
    EXPECT_EQ(QmrDataSingleton::instance()->scaleFrame(&empty, targetImage(&target), 160, 90), STREAMS_NO_VIDEO);
}

// The reference results are made on one thread first. The four jobs differ in their source and
// target sizes, so scaling state shared between calls would show up as a wrong size or wrong
// bytes.
TEST(DataSingleton, FourThreadsScalingAtOnceEachGetTheOneThreadResult) {
    QmrDataSingleton* services = QmrDataSingleton::instance();
    struct Job {
        int width, height, targetWidth, targetHeight;
    } jobs[] = {{1920, 1080, 160, 120}, {720, 486, 320, 180}, {100, 50, 160, 90}, {1280, 720, 113, 64}};
    std::vector<std::vector<uint8_t>> expected;
    for (const Job& job : jobs) {
        StreamsDataVideoImage source, target;
        fillPicture(&source, job.width, job.height);
        ASSERT_EQ(services->scaleFrame(&source, targetImage(&target), job.targetWidth, job.targetHeight), STREAMS_OK);
        // Copies the pixels out, because the target is gone at the end of this pass.
        expected.emplace_back(target.GetPicture(), target.GetPicture() + target.GetPictureSize());
    }
    // One counter for each thread, so they need no lock; they are checked after the joins.
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // Both images live through all 20 rounds, so from the second round on the target still
            // holds the previous result when it is scaled into again.
            StreamsDataVideoImage source, target;
            fillPicture(&source, jobs[t].width, jobs[t].height);
            for (int round = 0; round < 20; ++round) {
                // The order of the tests matters: the sizes are compared before memcmp, which
                // would otherwise read past a target smaller than expected.
                if (services->scaleFrame(&source, targetImage(&target), jobs[t].targetWidth, jobs[t].targetHeight) !=
                        STREAMS_OK ||
                    size_t(target.GetPictureSize()) != expected[size_t(t)].size() ||
                    std::memcmp(target.GetPicture(), expected[size_t(t)].data(), expected[size_t(t)].size()) != 0)
                    ++mismatches[size_t(t)];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(mismatches[size_t(t)], 0) << "thread " << t;
}

// Answer 0 means wrapped and 1 refused. An 8 x 4 picture needs rows of 8 * 4 = 32 bytes and 4 * 32
// = 128 bytes in all. Longer rows are accepted if the size covers them, 4 * 40 = 160. Each refused
// case differs from "good" in a single value.
TEST(DataSingleton, ImageFromVideoImageRefusesWhatItCannotWrap) {
    struct Case {
        const char* name;
        uint32_t fourcc;
        int width, height;
        int64_t rowBytes, size;
        int expected;
    } cases[] = {
        {"good", kBgra, 8, 4, 32, 128, 0},
        {"padded rows", kBgra, 8, 4, 40, 160, 0},
        {"another format", StreamsFourccCode("2vuy"), 8, 4, 32, 128, 1},
        {"no picture", kBgra, 8, 4, 32, 0, 1},
        {"rows below the width", kBgra, 8, 4, 28, 128, 1},
        {"short picture", kBgra, 8, 4, 32, 127, 1},
        {"no width", kBgra, 0, 4, 32, 128, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamsDataVideoImage image;
        image.SetType64(StreamsDataVideoImage::PixelFormat, c.fourcc);
        image.SetType64(StreamsDataVideoImage::Width, c.width);
        image.SetType64(StreamsDataVideoImage::Height, c.height);
        image.SetType64(StreamsDataVideoImage::RowBytes, c.rowBytes);
        image.SetType64(StreamsDataVideoImage::Size, c.size);
        // The fill runs to the size set just above; with size 0 there are no bytes to write.
        if (c.size) std::memset(image.GetPicture(), 0x40, size_t(c.size));
        // A marker of a size no case uses: if it is still 2 x 2 after the call, the refusal left
        // the caller's image alone.
        QImage out(2, 2, QImage::Format_RGB32);
        out.fill(Qt::green);
        EXPECT_EQ(QmrDataSingleton::imageFromVideoImage(&image, out), c.expected);
        if (c.expected == 0) {
            EXPECT_EQ(out.size(), QSize(c.width, c.height));
            // The alpha byte was filled with 0x40 too, yet the pixel must come out opaque, as qRgb
            // gives alpha 255.
            EXPECT_EQ(out.pixel(0, 0), qRgb(0x40, 0x40, 0x40));
        } else {
            EXPECT_EQ(out.size(), QSize(2, 2));
        }
    }
    QImage out;
    EXPECT_EQ(QmrDataSingleton::imageFromVideoImage(nullptr, out), 1);
}

TEST(DataSingleton, BottomUpImagesAreMirrored) {
    StreamsDataVideoImage image;
    fillPicture(&image, 4, 3);
    image.SetType64(StreamsDataVideoImage::BottomUp, 1);
    QImage out;
    ASSERT_EQ(QmrDataSingleton::imageFromVideoImage(&image, out), 0);
    // Stored row 2 is the top row shown.
    EXPECT_EQ(qGreen(out.pixel(1, 0)), 2);
    // Both outer rows are checked, since the middle one of three looks the same either way up.
    EXPECT_EQ(qGreen(out.pixel(1, 2)), 0);
}

TEST(DataSingleton, EmptyThumbnailPathGivesTheBlankPicture) {
    QImage out;
    // This special path succeeds although no such file exists. A real miss gives the same picture
    // but answers false.
    EXPECT_TRUE(QmrDataSingleton::instance()->thumbnailForPath("_empty_thumbnail_", out));
    EXPECT_EQ(out.size(), QSize(113, 64));
    EXPECT_EQ(out.pixel(56, 32), qRgba(0, 0, 0, 255));
}

TEST(DataSingleton, AFileRewrittenAfterManyLaterThumbnailsMisses) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QmrDataSingleton* services = QmrDataSingleton::instance();
    const QString path = folder.filePath("clip.mov");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("first");
    file.close();
    QImage picture(113, 64, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(services->cacheThumbnail(path, picture));
    QImage out;
    // The file holds plain text, so a red picture can only have come from the cache.
    ASSERT_TRUE(services->thumbnailForPath(path, out));
    EXPECT_EQ(out.pixel(0, 0), QColor(Qt::red).rgb());
    // Far more thumbnails than a date cache of its own would keep.
    for (int i = 0; i < 150; ++i) {
        const QString other = folder.filePath(QString("other%1.mov").arg(i));
        // These files are never created; caching a thumbnail for them must succeed all the same.
        ASSERT_TRUE(services->cacheThumbnail(other, picture));
    }
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("rewritten");
    file.close();
    // Opened again without truncating, because setFileTime needs an open file. The new content was
    // closed first, so that writing it out cannot replace the time set here. A minute ahead keeps
    // the two times apart even where the file system's clock is coarse.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    file.close();
    // The text cannot be decoded afresh, so a stale entry is the only way this could succeed. The
    // red picture left in the variable must be replaced by the blank one.
    EXPECT_FALSE(services->thumbnailForPath(path, out));
    EXPECT_EQ(out.size(), QSize(113, 64));
    EXPECT_EQ(out.pixel(0, 0), qRgba(0, 0, 0, 255));
}

// The pairs the stored preferences give against the real codec pack.
class PreferredCodecs : public testing::Test {
protected:
    void SetUp() override { clearPreferences(); }
    // The codec pack outlives the test, so besides removing the keys this hands over an empty set
    // of preferences, to keep one test's pairs from reaching the next.
    void TearDown() override {
        clearPreferences();
        StreamsDataPack none;
        QmrDataSingleton::setCodecSettings(&none);
    }
    static void clearPreferences() {
        QSettings settings;
        for (const QString& key : settings.allKeys()) {
            // Matches the text anywhere in the key, so the malformed and wrongly prefixed keys the
            // tests store go as well. Other settings stay. The loop runs over a list already
            // taken, so removing keys doesn't disturb it.
            if (key.contains("preferred_codec_for_")) settings.remove(key);
        }
    }
    // The name is what a stored preference holds, and the node is what the pack answers with.
    // Several entries may share a node.
    struct Decoder {
        QString name;
        int64_t node;
        uint32_t source;
    };
    // Name, pack index and format of every decoding entry (of one source
    // format, or of any for 0).
    static std::vector<Decoder> decoders(uint32_t source) {
        StreamsDataCodecFeatures codecs;
        QmrDataSingleton::queryCodecFeatures(&codecs);
        std::vector<Decoder> found;
        for (int n = 0; n < codecs.GetType64(StreamsDataCodecFeatures::EntryCount); ++n) {
            int64_t direction = 0, from = 0, node = 0;
            codecs.QueryType64N(StreamsDataCodecFeatures::Direction, direction, n);
            codecs.QueryType64N(StreamsDataCodecFeatures::Source, from, n);
            codecs.QueryType64N(StreamsDataCodecFeatures::CodecNode, node, n);
            // Properties with the same index n describe one entry, so direction and source can be
            // tested before the name is fetched.
            if (direction != kCodecDecode || (source != 0 && uint32_t(from) != source)) continue;
            StreamsPath name;
            codecs.QueryTypePathN(StreamsDataCodecFeatures::Name, name, n);
            found.push_back({QString::fromWCharArray(name.GetWide(), int(name.GetLength())), node, uint32_t(from)});
        }
        return found;
    }
    static StreamsDataPack applied() {
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and
        // cannot be used in a function that returns one.
        EXPECT_EQ(QMR::applyPreferredCodecs(), STREAMS_OK);
        StreamsDataPack pack;
        QmrDataSingleton::codecPack()->Query(&pack);
        return pack;
    }
};

TEST_F(PreferredCodecs, OnlyPrefixAndFourPrintableCharactersMakePairs) {
    const auto all = decoders(0);
    // Must come before back(), which is undefined on an empty vector.
    ASSERT_FALSE(all.empty()) << "the pack decodes nothing";
    const Decoder& chosen = all.back();
    // Four characters and a terminating zero, which the keys below need where the code is appended
    // as a C string.
    char code[5] = {};
    FourccToText(chosen.source, code, sizeof code);
    QSettings settings;
    settings.setValue(QMR::preferredCodecKey(chosen.source), chosen.name);
    // Short, long and non-prefix keys name no format.
    settings.setValue(QString("prefs/preferred_codec_for_") + QString::fromLatin1(code, 3), chosen.name);
    settings.setValue(QString("prefs/preferred_codec_for_") + code + "x", chosen.name);
    settings.setValue(QString("viewer/prefs/preferred_codec_for_") + code, chosen.name);
    // A name no decoder has makes no pair either.
    settings.setValue(QMR::preferredCodecKey(StreamsFourccCode("zzzz")), "No Such Codec");
    settings.sync();
    const StreamsDataPack pack = applied();
    StreamsDataPack copy(pack);
    // Five settings were stored, but only the first has the right prefix, a code of exactly four
    // characters and a known decoder name.
    ASSERT_EQ(copy.GetType64(StreamsDataPack::PreferenceCount), 1);
    int64_t codec = 0, fourcc = 0;
    copy.QueryType64N(StreamsDataPack::Codec, codec, 0);
    copy.QueryType64N(StreamsDataPack::Fourcc, fourcc, 0);
    EXPECT_EQ(codec, chosen.node);
    EXPECT_EQ(uint32_t(fourcc), chosen.source);
    EXPECT_EQ(QmrDataSingleton::codecPack()->Query(&copy), STREAMS_OK);
}

// "dvsd" has two codec nodes that decode it: which one the pack reports for
// the way from DV to "2vuy" follows the stored preference, either way round.
TEST_F(PreferredCodecs, TheStoredPreferenceChoosesBetweenTwoDvCodecNodes) {
    const uint32_t dvsd = StreamsFourccCode("dvsd");
    std::vector<Decoder> nodes;
    for (const Decoder& d : decoders(dvsd)) {
        // Keeps the first entry of each node. Without this, two entries of one node would pass for
        // the two nodes the test needs.
        const bool known = std::any_of(nodes.begin(), nodes.end(), [&](const Decoder& n) { return n.node == d.node; });
        if (!known) nodes.push_back(d);
    }
    ASSERT_GE(nodes.size(), 2u) << "expected two codec nodes that decode DV";
    // Asks the pack which node it would use: the image describes the wanted output, entry 0 of the
    // features names the source, and the node is read back from that same entry.
    const auto chosenFor = [&] {
        StreamsDataVideoImage image;
        image.SetType64(StreamsDataVideoImage::Width, 720);
        image.SetType64(StreamsDataVideoImage::Height, 480);
        image.SetType64(StreamsDataVideoImage::PixelFormat, StreamsFourccCode("2vuy"));
        StreamsDataCodecFeatures answer;
        answer.SetType64N(StreamsDataCodecFeatures::Source, dvsd, 0);
        EXPECT_EQ(QmrDataSingleton::codecPack()->Do(&image, &answer), STREAMS_OK);
        // Starts at -1 so that a value never filled in is not taken for node 0.
        int64_t node = -1;
        answer.QueryType64N(StreamsDataCodecFeatures::CodecNode, node, 0);
        return node;
    };
    // SetUp clears only the stored keys, so this reading relies on no earlier test having left its
    // pairs in the pack.
    const int64_t unpreferred = chosenFor();
    // With at least two nodes, one of them differs from the pack's own choice, so the loop cannot
    // pass if preferences are ignored. Each pass overwrites the same key.
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
        QSettings settings;
        settings.setValue(QMR::preferredCodecKey(dvsd), it->name);
        settings.sync();
        applied();
        EXPECT_EQ(chosenFor(), it->node) << it->name.toStdString();
    }
    clearPreferences();
    // Removing the keys is not enough; applying again takes the last preference out of the pack.
    applied();
    EXPECT_EQ(chosenFor(), unpreferred) << "without a preference, the pack's own choice";
}
