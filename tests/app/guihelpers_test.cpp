// The helpers the GUI classes and the bin share, as tables; timecodes
// judged by libavutil, free space by statvfs.
#include "app/capturesettings.h"
#include "app/guinames.h"
#include "app/guipaths.h"
#include "app/guirecords.h"
#include "app/guiwindows.h"
#include "app/preferencestore.h"
#include "app/services/preferredcodecs.h"
#include "system/mediaformat.h"

#include "streams/values/fourcc.h"
#include "tests/app/support/recordingnode.h"
#include "tests/app/support/viewermodeprinter.h"

#include <QDir>
#include <QFile>
#include <QFrame>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <sys/statvfs.h>

extern "C" {
#include <libavutil/timecode.h>
}

namespace {

// Feeds fixed inputs to small conversion, naming and settings helpers and compares the answers
// with tables or with a second source that computes the same value. Tests of preferences write raw
// keys into QSettings and then call the helper, so the fixture empties that store around each
// test. Helpers that pass values to a node get a RecordingNode, whose records are read back and
// whose count of sets shows how often it was written to. Output variables mostly start at a value
// the helper must change, so one left unwritten is noticed. Pixel aspects travel in a rectangle as
// 0, 0, numerator, denominator, which is why its edges are compared as a list.
std::vector<int32_t> edges(const StreamsRect& r) {
    return {r.GetLeft(), r.GetTop(), r.GetRight(), r.GetBottom()};
}

class GuiHelpers : public testing::Test {
protected:
    // The store outlives a single test and even the process, so it is emptied before as well as
    // after: a run that broke off may have left keys behind.
    void SetUp() override { QSettings().clear(); }
    void TearDown() override { QSettings().clear(); }
};

TEST_F(GuiHelpers, Genres) {
    // The names match exactly: a small first letter, a trailing space or an empty name gives 5,
    // the genre for unknown.
    const struct {
        const char* name;
        int genre;
    } rows[] = {
        {"Video", 0}, {"Audio-Video", 1}, {"Audio", 2}, {"EDL", 3}, {"Still Image", 4}, {"Unknown", 5},
        {"video", 5}, {"", 5},           {"Audio ", 5},
    };
    for (const auto& row : rows) EXPECT_EQ(QMR::genreFromName(QLatin1String(row.name)), row.genre) << row.name;
    // Names and numbers must map back to each other, 5 included; numbers outside 0 to 5 have no
    // name of their own and read "Unknown".
    for (int genre = 0; genre <= 5; ++genre) EXPECT_EQ(QMR::genreFromName(QMR::genreName(genre)), genre);
    EXPECT_EQ(QMR::genreName(-1), "Unknown");
    EXPECT_EQ(QMR::genreName(6), "Unknown");
}

TEST_F(GuiHelpers, TextHelpers) {
    // Of the four values tried, 1 and 2 give the interlaced letter, 0 and 3 the progressive one.
    EXPECT_EQ(QMR::scanLetter(1), "i");
    EXPECT_EQ(QMR::scanLetter(2), "i");
    EXPECT_EQ(QMR::scanLetter(0), "p");
    EXPECT_EQ(QMR::scanLetter(3), "p");
    EXPECT_EQ(QMR::capitalizeFirstLetter("capture"), "Capture");
    // The first letter takes two bytes in UTF-8, so it is only raised if the helper works on
    // characters; the same letter at the end must stay small.
    EXPECT_EQ(QMR::capitalizeFirstLetter(QString::fromUtf8("\xc3\xa9t\xc3\xa9")), QString::fromUtf8("\xc3\x89t\xc3\xa9"));
    EXPECT_EQ(QMR::capitalizeFirstLetter(""), "");
    // Semicolons are replaced wherever they stand. A dot is replaced in the second row, which has
    // no semicolon, but stays in the third, which has: "01;00.00;00" becomes "01:00.00:00". Colons
    // are left alone even when the separator asked for is a semicolon.
    const struct {
        const char* text;
        const char* separator;
        const char* result;
    } rows[] = {
        {"01:00:00;00", ":", "01:00:00:00"},
        {"01:00:00.00", ":", "01:00:00:00"},
        {"01;00.00;00", ":", "01:00.00:00"},
        {"01:00:00:00", ";", "01:00:00:00"},
    };
    for (const auto& row : rows) EXPECT_EQ(QMR::replaceTimecodeSeparator(row.text, row.separator), row.result);
}

TEST_F(GuiHelpers, RateNames) {
    // Whole rates are a thousand times the rate over 1000, fractional ones the next whole rate
    // over 1001, such as 24000/1001 for "23.98". A name must be spelled in full: "24" without
    // decimals is not taken for 24.00 but falls back to 30000/1001, as the empty name does.
    const struct {
        const char* name;
        int64_t scale, duration;
        bool fractional;
    } rows[] = {
        {"14.98", 15000, 1001, true}, {"15.00", 15000, 1000, false}, {"23.98", 24000, 1001, true},
        {"24.00", 24000, 1000, false}, {"25.00", 25000, 1000, false}, {"29.97", 30000, 1001, true},
        {"30.00", 30000, 1000, false}, {"47.95", 48000, 1001, true}, {"48.00", 48000, 1000, false},
        {"50.00", 50000, 1000, false}, {"59.94", 60000, 1001, true}, {"60.00", 60000, 1000, false},
        {"24", 30000, 1001, true},     {"", 30000, 1001, true},
    };
    for (const auto& row : rows) {
        // Starts as the opposite of the expected answer, so a helper that does not set the flag
        // fails in each row.
        bool fractional = !row.fractional;
        const QOVTimeBase rate = QMR::timeBaseFromRateName(row.name, &fractional);
        EXPECT_EQ(rate.GetFrameTimeScale(), row.scale) << row.name;
        EXPECT_EQ(rate.GetFrameDuration(), row.duration) << row.name;
        EXPECT_EQ(fractional, row.fractional) << row.name;
    }
}

TEST_F(GuiHelpers, RatesFromFramesPerSecond) {
    // Small rounding errors are forgiven, larger ones are not: 15.00005 is still read as 15, but
    // 25.0002 is no longer 25 and falls back to 30000/1001, as 0 does.
    const struct {
        double fps;
        int64_t scale, duration;
    } rows[] = {
        {60.0, 60000, 1000},   {59.94, 60000, 1001},  {50.0, 50000, 1000},     {48.0, 48000, 1000},
        {47.952, 48000, 1001}, {30.0, 30000, 1000},   {29.97002, 30000, 1001}, {29.98, 30000, 1001},
        {25.0, 25000, 1000},   {24.0, 24000, 1000},   {23.976, 24000, 1001},   {19.0, 19000, 1000},
        {18.981, 19000, 1001}, {18.0, 18000, 1000},   {17.982, 18000, 1001},   {15.00005, 15000, 1000},
        {14.985, 15000, 1001}, {25.0002, 30000, 1001}, {0.0, 30000, 1001},
    };
    for (const auto& row : rows) {
        const QOVTimeBase rate = QMR::timeBaseFromFrameRate(row.fps);
        EXPECT_EQ(rate.GetFrameTimeScale(), row.scale) << row.fps;
        EXPECT_EQ(rate.GetFrameDuration(), row.duration) << row.fps;
        EXPECT_EQ(rate.GetAudioRate(), 48000) << row.fps;
    }
}

// Every 89th frame of a day at 29.97 drop frame and at 25: libavutil
// writes the timecode, we read it back to its frame, and libavutil reads
// the same text to the same frame.
TEST_F(GuiHelpers, FramesFromTimecodeAgreeWithLibavutil) {
    // The frame counts are those of 24 hours. Drop frame skips two numbers in each minute but
    // every tenth: 30 * 86400 = 2592000, less 2 * (1440 - 144) = 2592, leaves 2589408. At 25 it is
    // 25 * 86400 = 2160000. Our helper gets the rounded 29.97 where libavutil gets the exact
    // fraction.
    const struct {
        double fps;
        AVRational rate;
        int flags;
        int framesPerDay;
    } rows[] = {
        {29.97, {30000, 1001}, AV_TIMECODE_FLAG_DROPFRAME, 2589408},
        {25.0, {25, 1}, 0, 2160000},
    };
    for (const auto& row : rows) {
        AVTimecode tc;
        ASSERT_EQ(av_timecode_init(&tc, row.rate, row.flags, 0, nullptr), 0);
        int mismatches = 0;
        // The step 89 shares no factor with 30 or 25, so the frame field runs through its values
        // and does not keep to a few. The loop stops after five mismatches, so a broken helper
        // does not flood the log with thousands of lines.
        for (int frame = 0; frame < row.framesPerDay && mismatches < 5; frame += 89) {
            char text[AV_TIMECODE_STR_SIZE];
            av_timecode_make_string(&tc, text, frame);
            // This call takes no flags: libavutil knows drop frame from the semicolon it wrote
            // before the frames. Its own round trip is asserted first, so a failure further down
            // is our helper's and not the reference's.
            AVTimecode parsed;
            ASSERT_EQ(av_timecode_init_from_string(&parsed, row.rate, text, nullptr), 0) << text;
            ASSERT_EQ(parsed.start, frame) << text;
            const uint32_t ours = QMR::framesFromTimecode(QLatin1String(text), row.fps);
            if (ours != uint32_t(frame)) {
                ++mismatches;
                ADD_FAILURE() << text << " at " << row.fps << ": " << ours << ", libavutil " << frame;
            }
        }
    }
}

TEST_F(GuiHelpers, TimecodeSourceForMode) {
    // The stored index is not the source itself: in capture with the deck online, index 0 gives
    // source 1 and index 1 gives source 0. Offline the index does not matter to the output rows,
    // which both give 3, while capture gives 0. Playback and None give 0 even with the deck
    // online.
    const struct {
        int deckSourceIndex;
        QmrViewerMode mode;
        bool online;
        int source;
    } rows[] = {
        {0, QmrViewerMode::Capture, true, 1},  {0, QmrViewerMode::Capture, false, 0},
        {1, QmrViewerMode::Capture, true, 0},  {0, QmrViewerMode::Output, true, 1},
        {0, QmrViewerMode::Output, false, 3},  {1, QmrViewerMode::Output, false, 3},
        {0, QmrViewerMode::Playback, true, 0}, {0, QmrViewerMode::None, true, 0},
    };
    for (const auto& row : rows) {
        // Each row overwrites the key, so the helper must read the store at each call and not keep
        // an earlier answer.
        QSettings().setValue("prefs/deck_timecode_source", row.deckSourceIndex);
        EXPECT_EQ(QMR::timecodeSourceForMode(row.mode, row.online), row.source)
            << row.mode << " " << row.online << " " << row.deckSourceIndex;
    }
}

TEST_F(GuiHelpers, HighRateOnDeck) {
    // The border is 30 frames per second, and it counts for both rates: a deck at 30 with a clip
    // at 31 is a high rate, a deck already at 31 with a clip at 60 is not, nor are equal rates. A
    // deck rate of 0/0 must give false and not fail on the division.
    const struct {
        int64_t deckScale, deckDuration, clipScale, clipDuration;
        bool high;
    } rows[] = {
        {30000, 1001, 60000, 1001, true},  {25, 1, 50, 1, true},          {30, 1, 31, 1, true},
        {30000, 1001, 30000, 1001, false}, {60000, 1001, 60000, 1001, false}, {30, 1, 30, 1, false},
        {31, 1, 60, 1, false},             {24000, 1001, 30000, 1001, false}, {0, 0, 60, 1, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(QMR::isHighRateOnDeck(QOVTimeBase(row.deckScale, row.deckDuration),
                                        QOVTimeBase(row.clipScale, row.clipDuration)),
                  row.high)
            << row.deckScale << "/" << row.deckDuration << " " << row.clipScale << "/" << row.clipDuration;
    }
    EXPECT_EQ(QMR::viewerSettingsKey("mode"), QString("viewer/mode"));
}

TEST_F(GuiHelpers, Separators) {
    // A slash is appended only where there is none yet. The backslash in the fourth row stays,
    // being an ordinary character in file names on this platform. The two helpers part on the
    // empty path: the native one leaves it empty, the other makes it "/".
    const struct {
        const char* path;
        bool append;
        const char* native;
        const char* forward;
    } rows[] = {
        {"/media/clips", true, "/media/clips/", "/media/clips/"},
        {"/media/clips/", true, "/media/clips/", "/media/clips/"},
        {"/media/clips", false, "/media/clips", "/media/clips"},
        {"take\\1", true, "take\\1/", "take\\1/"},
        {"", true, "", "/"},
        {"", false, "", ""},
    };
    for (const auto& row : rows) {
        // Each helper gets its own string, so whatever it does to its argument cannot reach the
        // other's result.
        QString native = row.path;
        QString forward = row.path;
        EXPECT_EQ(QMR::toNativeSeparators(native, row.append), row.native) << row.path;
        EXPECT_EQ(QMR::toForwardSlashes(forward, row.append), row.forward) << row.path;
    }
    const QString url = QMR::documentFolderUrl();
    EXPECT_TRUE(url.startsWith("file:///")) << url.toStdString();
    EXPECT_FALSE(url.startsWith("file:////")) << url.toStdString();
    EXPECT_TRUE(url.endsWith('/'));
    // The folder is the current directory, and its closing slash lets callers append a bare file
    // name.
    EXPECT_EQ(QUrl(url + "qmr_manual.txt").toLocalFile(), QDir::currentPath() + "/qmr_manual.txt");
}

TEST_F(GuiHelpers, SequenceNames) {
    // The first name puts eight zeros before the last extension, whatever the extension is and
    // even after digits already there: "name0001.tga" becomes "name000100000000.tga". Stripping
    // takes off the digits before the extension, however many, but only for sequence files. Those
    // are known by their last extension in small letters, so "clip.DPX" and "clip.dpx.bak" are
    // none. A dot in a folder name, as in "/media/v1.2/shot", is not an extension.
    const struct {
        const char* name;
        const char* first;
        const char* stripped;
        bool sequence;
    } rows[] = {
        {"clip.dpx", "clip00000000.dpx", "clip.dpx", true},
        {"clip_00000123.dpx", "clip_0000012300000000.dpx", "clip_.dpx", true},
        {"name0001.tga", "name000100000000.tga", "name.tga", true},
        {"scene.a.dpx", "scene.a00000000.dpx", "scene.a.dpx", true},
        {"scene.a0007.bmp", "scene.a000700000000.bmp", "scene.a.bmp", true},
        {"/media/v1.2/shot", "/media/v1.2/shot", "/media/v1.2/shot", false},
        {"noextension", "noextension", "noextension", false},
        {"still.png", "still00000000.png", "still.png", true},
        {"clip.DPX", "clip00000000.DPX", "clip.DPX", false},
        {"clip.mov", "clip00000000.mov", "clip.mov", false},
        {"clip.dpx.bak", "clip.dpx00000000.bak", "clip.dpx.bak", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(QMR::sequenceFirstFileName(row.name), row.first) << row.name;
        EXPECT_EQ(QMR::withoutSequenceNumber(row.name), row.stripped) << row.name;
        EXPECT_EQ(QMR::isImageSequenceFile(row.name), row.sequence) << row.name;
    }
}

// Names and paths of any script reach the framework and come back whole.
TEST_F(GuiHelpers, StreamsPathRoundTrips) {
    // Besides accented and Japanese letters, the third path has characters beyond 16 bits, which
    // QString holds as surrogate pairs; a conversion unit by unit would break them. Backslashes
    // must come back unchanged, and an empty path stays empty.
    for (const char* utf8 : {"/media/caf\xc3\xa9/take 1.mov", "/\xe6\x98\xa0\xe5\x83\x8f/\xe3\x82\xaf\xe3\x83\xaa"
                                                                "\xe3\x83\x83\xe3\x83\x97.dpx",
                             "/clips/\xf0\x9f\x8e\xac \xf0\x9d\x84\x9e.wav", "C:\\media\\a.mov", ""}) {
        const QString text = QString::fromUtf8(utf8);
        const StreamsPath path = QMR::toStreamsPath(text);
        EXPECT_EQ(QMR::fromStreamsPath(path), text) << utf8;
        // The narrow form must be the very UTF-8 bytes that went in, not text in the locale's
        // encoding.
        char narrow[256];
        ASSERT_TRUE(path.Get(narrow, sizeof narrow));
        EXPECT_STREQ(narrow, utf8);
        StreamsPath again;
        QMR::setStreamsPath(text, again);
        EXPECT_TRUE(again == path);
    }
}

TEST_F(GuiHelpers, CaptureTargets) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QMR::CaptureSettings settings;
    // Both folder paths are given with their closing slash, and the expected targets are the name
    // joined straight onto them.
    settings.capturePath = root.path() + "/";
    settings.fullClipName = "reel1_take2.mov";
    EXPECT_FALSE(settings.isSequence());
    EXPECT_EQ(settings.targetPath(), root.path() + "/reel1_take2.mov");
    EXPECT_FALSE(settings.targetExists());
    // An empty file is enough: the target counts as existing by its name, not by its content.
    QFile movie(settings.targetPath());
    ASSERT_TRUE(movie.open(QIODevice::WriteOnly));
    movie.close();
    EXPECT_TRUE(settings.targetExists());

    // The extension of the clip name alone turns the same settings into a sequence, with its own
    // folder and its own test for an existing target.
    settings.fullClipName = "reel1_take2.dpx";
    settings.sequencePath = root.path() + "/reel1_take2/";
    EXPECT_TRUE(settings.isSequence());
    EXPECT_EQ(settings.targetFolder(), settings.sequencePath);
    // The counter follows the name with nothing between, so "reel1_take2" and eight zeros run
    // together as "reel1_take200000000".
    EXPECT_EQ(settings.targetPath(), settings.sequencePath + "reel1_take200000000.dpx");
    EXPECT_FALSE(settings.targetExists());
    EXPECT_EQ(settings.prepareTargetFolder(), settings.sequencePath);
    ASSERT_TRUE(QDir(settings.sequencePath).exists());
    // The folder just made is empty and must not count as an earlier capture, or preparing a
    // sequence would itself make the target look taken. Any file inside does count, even one that
    // is no frame.
    EXPECT_FALSE(settings.targetExists());
    QFile frame(settings.sequencePath + "unrelated.txt");
    ASSERT_TRUE(frame.open(QIODevice::WriteOnly));
    frame.close();
    EXPECT_TRUE(settings.targetExists());

    // Without its capture folder, a sequence folder is not made: the
    // capture must fail on the missing folder, not create a tree anywhere.
    settings.capturePath = root.path() + "/missing/";
    settings.sequencePath = root.path() + "/missing/seq/";
    settings.prepareTargetFolder();
    EXPECT_FALSE(QDir(settings.sequencePath).exists());
}

TEST_F(GuiHelpers, CaptureGeometry) {
    // The flag is a list of key=value pairs in free order. A key that is absent or whose value is
    // not a number gives 0, and an unknown key such as z is passed over.
    const struct {
        const char* flag;
        int64_t x, y, xprime, yprime;
        int32_t numerator, denominator;
    } rows[] = {
        {"x=1920;y=1080", 1920, 1080, 0, 0, 1, 1},
        {"x=1440;y=1080;xprime=1920;yprime=1080", 1440, 1080, 1920, 1080, 4, 3},
        {"yprime=720;xprime=1280;y=720;x=960", 960, 720, 1280, 720, 4, 3},
        {"", 0, 0, 0, 0, 1, 1},
        {"x=abc;z=4", 0, 0, 0, 0, 1, 1},
    };
    for (const auto& row : rows) {
        QMR::CaptureSettings settings;
        settings.videoCodecFlag = row.flag;
        StreamsRect aspect;
        // Starting at -1 shows that the zeros expected for absent keys are really written.
        int64_t x = -1, y = -1, xprime = -1, yprime = -1;
        QMR::parseCaptureGeometry(settings, aspect, x, y, xprime, yprime);
        EXPECT_EQ(x, row.x) << row.flag;
        EXPECT_EQ(y, row.y) << row.flag;
        EXPECT_EQ(xprime, row.xprime) << row.flag;
        EXPECT_EQ(yprime, row.yprime) << row.flag;
        int numerator = 0;
        int denominator = 0;
        // The expected aspect is worked out from x and y, the stored raster, and not from xprime
        // and yprime.
        GetRasterPixelAspect(int(row.x), int(row.y), &numerator, &denominator, 0);
        EXPECT_EQ(edges(aspect), std::vector<int32_t>({0, 0, numerator, denominator})) << row.flag;
    }
}

TEST_F(GuiHelpers, DiskSpaceAgreesWithStatvfs) {
    QTemporaryDir folder;
    double freeGB = -1;
    double totalGB = -1;
    ASSERT_TRUE(QMR::diskSpaceAtPath(folder.path(), freeGB, totalGB));
    struct statvfs vfs;
    ASSERT_EQ(statvfs(folder.path().toUtf8().constData(), &vfs), 0);
    // The sizes are in units of 1024 cubed, although the variables say GB.
    const double gib = 1024.0 * 1024.0 * 1024.0;
    // f_blocks counts in units of f_frsize. The total does not change while the test runs, so it
    // is held to about a kilobyte.
    EXPECT_NEAR(totalGB, double(vfs.f_blocks) * double(vfs.f_frsize) / gib, 1e-6);
    // Other programs write while the test runs: a few megabytes of slack.
    EXPECT_NEAR(freeGB, double(vfs.f_bavail) * double(vfs.f_frsize) / gib, 0.01);

    // On failure both outputs must keep what they held, so a caller can go on showing its earlier
    // values.
    double untouchedFree = -1;
    double untouchedTotal = -1;
    EXPECT_FALSE(QMR::diskSpaceAtPath(folder.path() + "/none", untouchedFree, untouchedTotal));
    EXPECT_EQ(untouchedFree, -1);
    EXPECT_EQ(untouchedTotal, -1);
}

TEST_F(GuiHelpers, CopyText) {
    char buffer[6];
    // Filled with a letter, the buffer has no zero byte until copyText writes one.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_STREQ(QMR::copyText(buffer, "clip", sizeof buffer), "clip");
    // The size includes the terminator: of "clip name" five characters fit into six bytes, which
    // leaves "clip " with its space.
    EXPECT_STREQ(QMR::copyText(buffer, "clip name", sizeof buffer), "clip ");
    EXPECT_STREQ(QMR::copyText(buffer, "", sizeof buffer), "");
    buffer[0] = 'q';
    // With size 0 there is no room even for the terminator, so the first byte must stay as it was.
    QMR::copyText(buffer, "abc", 0);
    EXPECT_EQ(buffer[0], 'q');
}

// The stored (toolkit, extension) pairs replace the node's list; other
// keys are not taken for pairs.
TEST_F(GuiHelpers, PreferredToolkitsReplaceTheNodesList) {
    QSettings settings;
    settings.setValue(QMR::preferredToolkitKey("mov"), "StreamsFileQt");
    settings.setValue(QMR::preferredToolkitKey("tif"), "StreamsFileMagick");
    // The decoy: a codec preference stored beside the toolkit ones, which would make the count
    // below 3 if it were taken for a pair.
    settings.setValue("prefs/preferred_codec_for_avc1", "cineform");
    settings.sync();
    EXPECT_EQ(QMR::preferredToolkitKey("mov"), "prefs/preferred_toolkit_for_mov");
    EXPECT_EQ(QMR::preferredToolkit("mov"), "StreamsFileQt");
    EXPECT_EQ(QMR::preferredToolkit("dpx"), "");

    apptest::RecordingNode node;
    // The node already holds entries at 0 and 2. The first must be overwritten; the one at 2 lies
    // past the new count of 2, so it no longer belongs to the list.
    node.clip.SetTypePathN(StreamsDataClip::NodeNames, StreamsPath("Old"), 0);
    node.clip.SetTypePathN(StreamsDataClip::Extensions, StreamsPath("old"), 0);
    node.clip.SetTypePathN(StreamsDataClip::NodeNames, StreamsPath("Older"), 2);
    QMR::updatePreferredToolkits(&node);
    EXPECT_EQ(node.sets("StreamsDataClip"), 1);
    int64_t count = 0;
    node.clip.QueryType64(StreamsDataClip::ExtensionCount, count);
    ASSERT_EQ(count, 2);
    QStringList pairs;
    for (int i = 0; i < 2; ++i) {
        StreamsPath toolkit, extension;
        node.clip.QueryTypePathN(StreamsDataClip::NodeNames, toolkit, i);
        node.clip.QueryTypePathN(StreamsDataClip::Extensions, extension, i);
        pairs << QMR::fromStreamsPath(extension) + "=" + QMR::fromStreamsPath(toolkit);
    }
    // Sorted because the order in which the pairs reach the record does not matter.
    pairs.sort();
    EXPECT_EQ(pairs, QStringList({"mov=StreamsFileQt", "tif=StreamsFileMagick"}));
    // Nothing is checked afterwards: returning from a null node is the test. The same goes for the
    // other calls with nullptr below.
    QMR::applyPreferredToolkits(nullptr);
}

TEST_F(GuiHelpers, PreferredCodecKeyNamesTheFourcc) {
    // The first letter sits in the highest byte, 0x61 for 'a', and the last in the lowest, 0x31
    // for '1'. The key is spelled from the number, so the other byte order would name a different
    // preference.
    const uint32_t avc1 = StreamsFourccCode("avc1");
    EXPECT_EQ(avc1 >> 24, uint32_t('a'));
    EXPECT_EQ(avc1 & 0xFF, uint32_t('1'));
    EXPECT_EQ(QMR::preferredCodecKey(avc1), "prefs/preferred_codec_for_avc1");
    QSettings().setValue("prefs/preferred_codec_for_avc1", "cineform");
    EXPECT_EQ(QMR::preferredCodec(avc1), "cineform");
}

TEST_F(GuiHelpers, PlaybackOverrides) {
    apptest::RecordingNode untouched;
    // With no override stored the node is not written to at all, so its own values stay in force.
    QMR::applyPlaybackOverrides(&untouched);
    EXPECT_EQ(untouched.sets("StreamsDataClip"), 0);
    QMR::applyPlaybackOverrides(nullptr);

    const struct {
        const char* key;
        QVariant value;
        int64_t bit;
    } rows[] = {
        {"prefs/playback_override_bottom_to_top", 1, kOverrideBottomUp},
        {"prefs/playback_override_timebase", "24000/1001", kOverrideFrameRate},
        {"prefs/playback_override_interlace", 2, kOverrideFieldOrder},
        {"prefs/playback_override_aspect", "40:33", kOverridePixelAspect},
    };
    int64_t all = 0;
    for (const auto& row : rows) {
        // Clearing first leaves this row's key alone in the store, so the bits must be exactly
        // this one and none left from the row before.
        QSettings().clear();
        QSettings().setValue(row.key, row.value);
        apptest::RecordingNode node;
        QMR::applyPlaybackOverrides(&node);
        EXPECT_EQ(node.sets("StreamsDataClip"), 1) << row.key;
        int64_t bits = 0;
        node.clip.QueryType64(StreamsDataClip::Overrides, bits);
        EXPECT_EQ(bits, row.bit) << row.key;
        all |= row.bit;
    }
    // Now all four keys together: the bits must add up to those seen singly, and each value must
    // arrive in its own field.
    for (const auto& row : rows) QSettings().setValue(row.key, row.value);
    apptest::RecordingNode node;
    QMR::applyPlaybackOverrides(&node);
    int64_t bits = 0, bottomUp = 0, fieldOrder = 0;
    node.clip.QueryType64(StreamsDataClip::Overrides, bits);
    node.clip.QueryType64(StreamsDataClip::OverrideBottomUp, bottomUp);
    node.clip.QueryType64(StreamsDataClip::OverrideFieldOrder, fieldOrder);
    QOVTimeBase rate;
    node.clip.QueryTypeTimeBase(StreamsDataClip::OverrideFrameRate, rate);
    StreamsRect aspect;
    node.clip.QueryTypeRect(StreamsDataClip::OverridePixelAspect, aspect);
    EXPECT_EQ(bits, all);
    EXPECT_EQ(bottomUp, 1);
    EXPECT_EQ(fieldOrder, 2);
    EXPECT_EQ(rate.GetFrameTimeScale(), 24000);
    EXPECT_EQ(rate.GetFrameDuration(), 1001);
    EXPECT_EQ(edges(aspect), std::vector<int32_t>({0, 0, 40, 33}));
}

TEST_F(GuiHelpers, DeckPreferencesIntoARecord) {
    // Index 3 of the deck time base stands for 30000/1001 with drop frame: one preference yields
    // both the rate and the flag checked below. The type and source go into the record as stored.
    QSettings().setValue("prefs/deck_timebase", 3);
    QSettings().setValue("prefs/deck_timecode_type", 1);
    QSettings().setValue("prefs/deck_timecode_source", 1);
    StreamsDataDevice device;
    device.SetType64(StreamsDataDevice::VideoFormat, 0);
    StreamsDataProtocolSetting setting;
    // Starts as true, since a fixed deck rate must switch it off.
    bool useClipRate = true;
    QMR::applyDeckPreferences(setting, &device, useClipRate);
    EXPECT_FALSE(useClipRate);
    QOVTimeBase deckRate, cardRate;
    int64_t drop = 0, useClip = 0, type = 0, source = 0;
    setting.QueryTypeTimeBase(StreamsDataProtocolSetting::DeckTimeBase, deckRate);
    setting.QueryTypeTimeBase(StreamsDataProtocolSetting::CardTimeBase, cardRate);
    setting.QueryType64(StreamsDataProtocolSetting::DropFrame, drop);
    setting.QueryType64(StreamsDataProtocolSetting::UseClipRate, useClip);
    setting.QueryType64(StreamsDataProtocolSetting::TimecodeType, type);
    setting.QueryType64(StreamsDataProtocolSetting::TimecodeSource, source);
    EXPECT_EQ(deckRate, QOVTimeBase(30000, 1001));
    EXPECT_EQ(drop, 1);
    EXPECT_EQ(useClip, 0);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(source, 1);
    // The card's rate comes from the device record, not from the preference.
    EXPECT_TRUE(cardRate == device.GetTimeBase());

    // "Match Deck", and no device: the card's rate stays unset.
    QSettings().setValue("prefs/deck_timebase", 5);
    StreamsDataProtocolSetting matched;
    QMR::applyDeckPreferences(matched, nullptr, useClipRate);
    EXPECT_TRUE(useClipRate);
    matched.QueryType64(StreamsDataProtocolSetting::UseClipRate, useClip);
    EXPECT_EQ(useClip, 1);
    // A record made on the spot shows what an unset rate reads as, so the test need not know that
    // value.
    QOVTimeBase unset, fresh;
    matched.QueryTypeTimeBase(StreamsDataProtocolSetting::CardTimeBase, unset);
    StreamsDataProtocolSetting().QueryTypeTimeBase(StreamsDataProtocolSetting::CardTimeBase, fresh);
    EXPECT_TRUE(unset == fresh);
}

// The node is given the preferences and its answer is what comes back: a
// deck that reports its own rate wins over the preference.
TEST_F(GuiHelpers, DeckTimeBaseIsTheNodesAnswer) {
    QSettings().setValue("prefs/deck_timebase", 3);
    apptest::RecordingNode node;
    node.device.SetType64(StreamsDataDevice::VideoFormat, 0);
    // The rate and both flags start at values that differ from the expected ones, so each must be
    // written.
    QOVTimeBase rate(1, 1);
    bool dropFrame = false;
    bool useClipRate = true;
    QMR::deckTimeBase(&node, rate, dropFrame, useClipRate);
    EXPECT_EQ(node.sets("StreamsDataProtocolSetting"), 1);
    EXPECT_EQ(rate, QOVTimeBase(30000, 1001));
    EXPECT_TRUE(dropFrame);
    EXPECT_FALSE(useClipRate);
    QOVTimeBase cardRate;
    // The node's device record supplied the card rate, so the helper has to ask for the device
    // before it sends the settings.
    node.setting.QueryTypeTimeBase(StreamsDataProtocolSetting::CardTimeBase, cardRate);
    EXPECT_TRUE(cardRate == node.device.GetTimeBase());

    QSettings().setValue("prefs/deck_timebase", 5);
    apptest::RecordingNode deck;
    // Without a device the helper must still ask for the deck's rate. All three outputs still hold
    // the first call's results, and each has to change: 30000/1001 to 25000/1000, drop frame to
    // false, the clip rate flag to true.
    deck.hasDevice = false;
    deck.deckRate = QOVTimeBase(25000, 1000);
    QMR::deckTimeBase(&deck, rate, dropFrame, useClipRate);
    EXPECT_EQ(rate, QOVTimeBase(25000, 1000));
    EXPECT_FALSE(dropFrame);
    EXPECT_TRUE(useClipRate);

    QMR::deckTimeBase(nullptr, rate, dropFrame, useClipRate);
}

TEST_F(GuiHelpers, WindowPlacement) {
    QWidget widget;
    widget.resize(100, 50);
    QMR::centerWidgetInRect(QRect(0, 0, 200, 100), &widget);
    // One less than the plain (200 - 100) / 2: QRect's center is the whole-number middle of its
    // first and last pixel, (0 + 199) / 2 = 99, and 99 - 50 = 49. Down the side it is (0 + 99) / 2
    // = 49, less 25, which is 24.
    EXPECT_EQ(widget.pos(), QPoint(49, 24));
    widget.move(10, 10);
    QMR::centerWidgetIfOutside(QRect(0, 0, 200, 100), &widget);
    EXPECT_EQ(widget.pos(), QPoint(10, 10));
    // From 150 the widget reaches to 249, past the last column 199. Being partly outside is enough
    // to have it centered, while at 10, 10 it fitted and was left alone.
    widget.move(150, 10);
    QMR::centerWidgetIfOutside(QRect(0, 0, 200, 100), &widget);
    EXPECT_EQ(widget.pos(), QPoint(49, 24));

    QFrame line;
    QMR::styleSeparatorLine(&line, QColor(10, 20, 30, 40), Qt::Vertical);
    EXPECT_EQ(line.frameShape(), QFrame::VLine);
    EXPECT_EQ(line.lineWidth(), 1);
    EXPECT_EQ(line.styleSheet(), "color: rgba(10,20,30,40);");
    // The same line is styled again, so the new style sheet must replace the old one. An opaque
    // color is written with its alpha of 255 as well.
    QMR::styleSeparatorLine(&line, QColor(1, 2, 3), Qt::Horizontal);
    EXPECT_EQ(line.frameShape(), QFrame::HLine);
    EXPECT_EQ(line.styleSheet(), "color: rgba(1,2,3,255);");
}

}  // namespace
