// The video screen as the engines see it (a node taking pictures and audio
// from other threads) and as the user sees it (pixels from grab()).
#include "app/services/datasingleton.h"
#include "app/viewer/videoscreen.h"
#include "streams/records/datablip.h"
#include "streams/records/datavideoimage.h"
#include "streams/records/datawindow.h"
#include "streams/values/fourcc.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <cstring>
#include <thread>

namespace {

// Drives the video screen through its node calls (Write, Query, Set, Read) and checks the answers,
// the pixels of a grab and the signals sent. What a Write brings reaches the display and the
// meters through the GUI thread's events, so the tests run those events before they look at pixels
// or count signals. The fixture gives each test a newly opened screen of 320 x 180 and turns the
// shared capturing flag off before and after. Three tests write from threads of their own, as an
// engine does; the rest write from the GUI thread.
constexpr uint32_t kBgra = StreamsFourccCode("BGRA");
const QRgb kBlack = qRgb(0, 0, 0);
// The colour solidImage() writes: its bytes 0x40, 0x60, 0x80 are blue, green, red in memory, while
// qRgb() takes red first. The three values differ, so swapped channels would show.
const QRgb kGrey = qRgb(0x80, 0x60, 0x40);

// A solid picture in the given format; size < 0 gives exactly height x row
// bytes.
void solidImage(StreamsDataVideoImage* image, uint32_t fourcc, int width, int height, int64_t rowBytes,
                int64_t size = -1, int64_t frame = 0) {
    image->SetType64(StreamsDataVideoImage::PixelFormat, fourcc);
    image->SetType64(StreamsDataVideoImage::Width, width);
    image->SetType64(StreamsDataVideoImage::Height, height);
    image->SetType64(StreamsDataVideoImage::RowBytes, rowBytes);
    // Only a negative size is replaced, for example by 180 x 1280 = 230400; a size of 0 is passed
    // on and means an image without a picture. The size is set before GetPicture() is asked for
    // the buffer.
    image->SetType64(StreamsDataVideoImage::Size, size < 0 ? int64_t(height) * rowBytes : size);
    image->SetType64(StreamsDataVideoImage::Timecode, frame);
    uint8_t* p = image->GetPicture();
    // Stops before an incomplete last pixel and writes nothing when the size is 0. The fill
    // follows the byte size alone, so it also works for the cases with a wrong width or row
    // length.
    for (int64_t i = 0; i + 3 < image->GetPictureSize(); i += 4) {
        p[i] = 0x40;
        p[i + 1] = 0x60;
        p[i + 2] = 0x80;
        p[i + 3] = 0xFF;
    }
}

void runEvents() {
    // More than one round, so that events posted while others are handled, such as a repaint asked
    // for by a queued call, are served too.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// Counts the paints the screen receives.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        // False lets the event go on to the screen, so counting does not keep it from painting.
        return false;
    }
};

class VideoScreen : public testing::Test {
protected:
    void SetUp() override {
        // The flag is static and outlives the fixture: left on by another test, it would put the
        // red frame into this one's pixels.
        QmrDataSingleton::setCapturing(false);
        screen.resize(320, 180);
        ASSERT_EQ(screen.Open(), STREAMS_OK);
    }
    void TearDown() override { QmrDataSingleton::setCapturing(false); }
    QImage shown() {
        runEvents();
        // In RGB32 pixel() returns an alpha of 255, as qRgb() does, so pixels can be compared
        // directly with the constants above.
        return screen.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    QmrVideoScreen screen;
};

}  // namespace

TEST_F(VideoScreen, PicturesTakenRefusedAndShown) {
    struct Case {
        const char* name;
        uint32_t fourcc;
        int width, height;
        // A size of -1 stands for height x rowBytes. The refused BGRA cases miss by little: 1280 x
        // 179 is one row short, and 1200 bytes a row are below the 320 x 4 = 1280 the width needs.
        int64_t rowBytes, size;
        int answer;
        // The picture held afterwards: grey or black (no picture).
        bool grey;
    } cases[] = {
        {"BGRA as wide as the screen", kBgra, 320, 180, 1280, -1, STREAMS_OK, true},
        {"2vuy refused, the grey one stays", StreamsFourccCode("2vuy"), 320, 180, 640, -1, STREAMS_NOT_SUPPORTED, true},
        {"short picture refused", kBgra, 320, 180, 1280, 1280 * 179, STREAMS_NOT_SUPPORTED, true},
        {"rows below the width refused", kBgra, 320, 180, 1200, -1, STREAMS_NOT_SUPPORTED, true},
        {"no width refused", kBgra, 0, 180, 1280, -1, STREAMS_NOT_SUPPORTED, true},
        {"no picture: black", kBgra, 320, 180, 1280, 0, STREAMS_OK, false},
        {"BGRA again", kBgra, 320, 180, 1280, -1, STREAMS_OK, true},
        {"TEXT: black", StreamsFourccCode("TEXT"), 320, 180, 1280, -1, STREAMS_OK, false},
    };
    // The order of the cases matters, as all write to one screen: a refused picture must leave the
    // one before it in place, and "BGRA again" brings the grey back so that the black after TEXT
    // is that write's own doing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamsDataVideoImage image;
        solidImage(&image, c.fourcc, c.width, c.height, c.rowBytes, c.size);
        EXPECT_EQ(screen.Write(&image), c.answer);
        const QImage pixels = shown();
        EXPECT_EQ(pixels.pixel(160, 90), c.grey ? kGrey : kBlack);
        EXPECT_EQ(pixels.pixel(0, 0), c.grey ? kGrey : kBlack);
    }
}

TEST_F(VideoScreen, PicturesAreFittedKeepingTheirAspect) {
    struct Case {
        int widgetWidth, widgetHeight, width, height;
        // The smaller of the two scales applies and the rest is split evenly. For 1920 x 1080 in
        // 960 x 720 the scales are 0.5 and 0.67, so the picture becomes 960 x 540 with (720 - 540)
        // / 2 = 90 rows above it.
        QRect drawn;
    } cases[] = {
        {960, 720, 1920, 1080, QRect(0, 90, 960, 540)},
        {300, 300, 400, 200, QRect(0, 75, 300, 150)},
        {400, 100, 400, 200, QRect(100, 0, 200, 100)},
        // As wide as a relatively taller widget: drawn as it is.
        {320, 400, 320, 180, QRect(0, 110, 320, 180)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " in " << c.widgetWidth << "x"
                                        << c.widgetHeight);
        screen.resize(c.widgetWidth, c.widgetHeight);
        StreamsDataVideoImage image;
        solidImage(&image, kBgra, c.width, c.height, c.width * 4);
        ASSERT_EQ(screen.Write(&image), STREAMS_OK);
        const QImage pixels = shown();
        // Grows to the bounding box of all pixels that are not black. It starts as a null
        // rectangle, which leaves the first united pixel as it is.
        QRect grey;
        for (int y = 0; y < pixels.height(); ++y)
            for (int x = 0; x < pixels.width(); ++x)
                if (pixels.pixel(x, y) != kBlack) grey |= QRect(x, y, 1, 1);
        EXPECT_EQ(grey, c.drawn);
    }
}

TEST_F(VideoScreen, TheRedFrameSurroundsThePictureWhileCapturing) {
    StreamsDataVideoImage image;
    // Half as high as the screen, so it covers rows 45 to 134 with 45 black rows above and below.
    solidImage(&image, kBgra, 320, 90, 1280);
    ASSERT_EQ(screen.Write(&image), STREAMS_OK);
    EXPECT_EQ(shown().pixel(0, 45), kGrey);
    QmrDataSingleton::setCapturing(true);
    // The picture already held is painted again with the flag on; no new Write is needed for the
    // frame to appear.
    screen.update();
    const QImage pixels = shown();
    const QRgb red = qRgb(255, 0, 0);
    // This pixel was grey before: the frame is drawn over the picture's outermost pixels, not
    // around them.
    EXPECT_EQ(pixels.pixel(0, 45), red);
    EXPECT_EQ(pixels.pixel(319, 45), red);
    EXPECT_EQ(pixels.pixel(160, 45), red);   // top edge is at y 45
    EXPECT_EQ(pixels.pixel(160, 134), red);  // bottom edge
    EXPECT_EQ(pixels.pixel(160, 90), kGrey);
    // The bar above stays black, so the frame follows the picture's edge and not the widget's.
    EXPECT_EQ(pixels.pixel(160, 20), kBlack);
}

TEST_F(VideoScreen, ShowVideoOffPaintsBlackButTheLevelsStillReachTheMeters) {
    StreamsDataWindow window;
    // Query fills the window with the screen's present values, so the Set below changes Flag7 and
    // hands the rest back as it was.
    screen.Query(&window);
    window.SetType64(StreamsDataWindow::Flag7, 0);
    ASSERT_EQ(screen.Set(&window), STREAMS_OK);
    StreamsDataVideoImage image;
    solidImage(&image, kBgra, 320, 180, 1280);
    ASSERT_EQ(screen.Write(&image), STREAMS_OK);
    QSignalSpy meters(&screen, &QmrVideoScreen::updateVuMeters);
    StreamsDataBlip blip;
    blip.SetTypeAudioBase(StreamsDataBlip::Audio, QOVAudioBase(48000, 2, 2, 0, 0, 1));
    // 1600 sample pairs of two channels at 2 bytes each, hence 4 bytes a pair.
    blip.SetType64(StreamsDataBlip::Size, 4 * 1600);
    auto* samples = reinterpret_cast<int16_t*>(blip.GetSamples());
    for (int i = 0; i < 1600; ++i) {
        // A sine of half the 16-bit full scale: 20 x log10(16384 / 32768) is about -6.0 dB, the
        // peak level expected below for the first channel. The second channel is silent.
        samples[2 * i] = int16_t(16384 * std::sin(i * 0.1));
        samples[2 * i + 1] = 0;
    }
    ASSERT_EQ(screen.Write(&blip), STREAMS_OK);
    EXPECT_EQ(shown().pixel(160, 90), kBlack);
    // Counted after shown(), which has run the events that deliver the levels.
    ASSERT_EQ(meters.count(), 1);
    const auto levels = meters.at(0).at(0).value<AudioMeterData>();
    EXPECT_EQ(levels.count, 2);
    EXPECT_NEAR(levels.levels[0], -6.0, 0.5);
    // Silence is reported as minus infinity, the logarithm of zero, and so is the first slot past
    // the two channels in use.
    EXPECT_TRUE(std::isinf(levels.levels[1]) && levels.levels[1] < 0);
    EXPECT_TRUE(std::isinf(levels.levels[2]) && levels.levels[2] < 0);
}

TEST_F(VideoScreen, BlipsAloneReachTheMetersAndEmptyOnesChangeNothing) {
    QSignalSpy meters(&screen, &QmrVideoScreen::updateVuMeters);
    QSignalSpy positions(&screen, &QmrVideoScreen::setEditInfo);
    StreamsDataBlip empty;
    // A blip without samples is accepted, yet sends no levels.
    EXPECT_EQ(screen.Write(&empty), STREAMS_OK);
    runEvents();
    EXPECT_EQ(meters.count(), 0);
    StreamsDataBlip wide;
    wide.SetTypeAudioBase(StreamsDataBlip::Audio, QOVAudioBase(48000, 2, 24, 0, 0, 1));
    wide.SetType64(StreamsDataBlip::Size, 2 * 24 * 800);
    // Makes every 16-bit sample 0x1010 = 4112, about -18 dB. No channel is silent, so each level
    // has to be finite.
    std::memset(wide.GetSamples(), 0x10, size_t(wide.GetSamplesSize()));
    ASSERT_EQ(screen.Write(&wide), STREAMS_OK);
    runEvents();
    ASSERT_EQ(meters.count(), 1);
    const auto levels = meters.at(0).at(0).value<AudioMeterData>();
    // The blip has 24 channels, but the meters receive no more than 16.
    EXPECT_EQ(levels.count, 16);
    for (float level : levels.levels) EXPECT_TRUE(std::isfinite(level));
    // No picture: no position.
    EXPECT_EQ(positions.count(), 0);
}

TEST_F(VideoScreen, AThousandWritesWhileTheGuiIsHeldGiveAtMostTwoPaintsOfTheLast) {
    screen.show();
    runEvents();
    PaintCounter counter;
    // Installed after the screen was shown and its events served, so the paints of showing it are
    // not counted.
    screen.installEventFilter(&counter);
    QSignalSpy positions(&screen, &QmrVideoScreen::setEditInfo);
    std::thread writer([&] {
        StreamsDataVideoImage image;
        for (int frame = 1; frame <= 1000; ++frame) {
            solidImage(&image, kBgra, 320, 180, 1280, -1, frame);
            screen.Write(&image);
        }
    });
    // Waiting here blocks the GUI thread, so it serves no events until all 1000 writes are done.
    // The repaints they ask for must therefore merge instead of queueing up one by one.
    writer.join();
    runEvents();
    screen.removeEventFilter(&counter);
    EXPECT_GE(counter.paints, 1);
    EXPECT_LE(counter.paints, 2);
    ASSERT_GE(positions.count(), 1);
    // The frame number was written as the image's timecode; 1000 shows that the last picture was
    // kept and not an earlier one.
    EXPECT_EQ(positions.last().at(0).value<QmrEditInfo>().currentFrame(), 1000);
    EXPECT_EQ(positions.last().at(0).value<QmrEditInfo>().source(), QmrEditInfo::kSourceVideoScreen);
}

TEST_F(VideoScreen, QueryAnswersTheScreenAndTheSizeItLastHad) {
    // A shown widget has its resizes delivered at once.
    screen.show();
    screen.resize(704, 396);
    StreamsDataWindow window;
    ASSERT_EQ(screen.Query(&window), STREAMS_OK);
    EXPECT_EQ(window.GetTypePointer(StreamsDataWindow::Window), reinterpret_cast<intptr_t>(&screen));
    EXPECT_EQ(window.GetType64(StreamsDataWindow::Width), 704);
    EXPECT_EQ(window.GetType64(StreamsDataWindow::Height), 396);
    // Value6 carries the pixel format the screen takes, as its four-character code.
    EXPECT_EQ(uint32_t(window.GetType64(StreamsDataWindow::Value6)), kBgra);
    StreamsDataBlip other;
    EXPECT_EQ(screen.Query(&other), STREAMS_NOT_SUPPORTED);
    // Read is refused even for the record type that Query has just filled.
    EXPECT_EQ(screen.Read(&window), STREAMS_NOT_SUPPORTED);
}

TEST_F(VideoScreen, ShowBlackEmptiesThePicture) {
    StreamsDataVideoImage image;
    solidImage(&image, kBgra, 320, 180, 1280);
    ASSERT_EQ(screen.Write(&image), STREAMS_OK);
    ASSERT_EQ(shown().pixel(160, 90), kGrey);
    StreamsDataWindow window;
    screen.Query(&window);
    // Hands back exactly what Query gave, so this Set asks for no change before showBlack() is
    // called.
    screen.Set(&window);
    screen.showBlack();
    EXPECT_EQ(shown().pixel(160, 90), kBlack);
}

// The writer is an engine's thread: after the first picture of a size, the
// screen's buffers that rotate between it and the paint must already be
// mapped when they reach it, so that its Write costs a copy and no page
// faults, whichever buffer it is handed.
TEST_F(VideoScreen, AfterTheFirstPictureOfASizeTheWriterTakesNoPageFaults) {
    screen.show();
    runEvents();
    constexpr int kWidth = 1280, kHeight = 720;
    StreamsDataVideoImage image;
    // Filling the image here maps its pages as well, so reading from it during a Write adds no
    // faults to the count.
    solidImage(&image, kBgra, kWidth, kHeight, kWidth * 4);
    // 1280 x 4 x 720 / 4096 = 900, the faults to expect from copying into a buffer not yet mapped,
    // with pages of 4096 bytes.
    const long pages = long(kWidth) * 4 * kHeight / 4096;
    // Each write on a thread of its own, the GUI thread's events served
    // between writes as the engines' 60 frames a second leave it time to.
    auto faultsOfWrite = [&] {
        long faults = 0;
        std::thread writer([&] {
            rusage before{}, after{};
            // RUSAGE_THREAD counts the calling thread alone, so both readings have to be made
            // inside the writer; faults of the GUI thread stay out of the result.
            getrusage(RUSAGE_THREAD, &before);
            screen.Write(&image);
            getrusage(RUSAGE_THREAD, &after);
            faults = (after.ru_minflt + after.ru_majflt) - (before.ru_minflt + before.ru_majflt);
        });
        // faults is a plain variable written by the other thread, so it may be read only after the
        // join.
        writer.join();
        runEvents();
        return faults;
    };
    // The first picture of this size may fault as it likes; its count is dropped.
    faultsOfWrite();
    // The limit of 900 / 8 = 112 faults leaves room for incidental ones but is far below a whole
    // buffer's worth.
    for (int n = 1; n <= 4; ++n)
        EXPECT_LT(faultsOfWrite(), pages / 8) << "write " << n << " of a picture of " << pages << " pages";
    EXPECT_EQ(shown().pixel(160, 90), kGrey);
}

// Writers, window queries and resizes at once: clean under ThreadSanitizer.
TEST_F(VideoScreen, WriterQueriesAndResizesTogether) {
    // Read by both threads while the GUI thread sets it, so it has to be atomic. Each thread uses
    // an image or window of its own, which leaves the screen as the object they contend for. No
    // value is checked at the end.
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        StreamsDataVideoImage image;
        solidImage(&image, kBgra, 320, 180, 1280);
        while (!stop) screen.Write(&image);
    });
    std::thread querier([&] {
        StreamsDataWindow window;
        while (!stop) screen.Query(&window);
    });
    QElapsedTimer timer;
    timer.start();
    int step = 0;
    while (timer.elapsed() < 300) {
        // Goes through seven widths from 200 to 320, so resizes and the paints made by grab() fall
        // between and during the writes and queries.
        screen.resize(200 + (step++ % 7) * 20, 120);
        screen.grab();
        QCoreApplication::processEvents();
    }
    stop = true;
    // Both threads use stop and the screen by reference, so they have to end before the test
    // returns and the fixture is destroyed.
    writer.join();
    querier.join();
    runEvents();
}
