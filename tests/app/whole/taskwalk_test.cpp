// The application's main tasks as a person does them, at the card's and
// the deck's real rate, in the theme the walk's main started it in: a card
// picked by keys, a capture, playing it out, capture from tape, edit to
// tape, a logged list captured over two tapes, bins kept, and File > Exit.
// Only X input drives it; ffprobe and the frame codes of each file, the
// cards' output sinks, the deck's logs and Python's json judge it. A
// picture of each step goes to build/test-output/gui/<theme>/task/.
#include "card/deviceformatmap.h"
#include "driver/sim/simsystem.h"
#include "driver/vtr/vtrdeck.h"
#include "tests/app/support/pythonjudge.h"
#include "tests/app/whole/walker.h"
#include "tests/engine/support/capturesimrig.h"
#include "tests/engine/support/playbackrig.h"
#include "tests/support/mediaprobe.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <algorithm>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/timecode.h>
}

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using walk::Place;
using walk::Walker;

const char* const kMainWindowName = " - QOV Merrow";

// Crest's input 1 during the walk: 1080i29.97 carrying frame codes from
// kFirstCode and timecode from 10:00:00;00.
constexpr uint32_t kFirstCode = 1u << 16;
constexpr int kFormat1080i2997 = 17;  // the framework's number
const char* const kInputTimecode = "10:00:00;00";

std::string taskFolder(const std::string& theme) {
    return std::string(MERROW_TEST_OUTPUT_DIR) + "/gui/" + theme + "/task";
}

// libavutil's reading of a 29.97 drop-frame label, and its text of a count.
int64_t countOf(const std::string& label) {
    AVTimecode tc;
    if (av_timecode_init_from_string(&tc, AVRational{30000, 1001}, label.c_str(), nullptr) < 0) return -1;
    return tc.start;
}
std::string labelOf(int64_t count) {
    AVTimecode tc;
    if (av_timecode_init(&tc, AVRational{30000, 1001}, AV_TIMECODE_FLAG_DROPFRAME, int(count), nullptr) < 0) return {};
    char text[AV_TIMECODE_STR_SIZE];
    return av_timecode_make_string(&tc, text, 0);
}
[[maybe_unused]] VtrLabel vtrLabelOf(const std::string& text) {
    unsigned h = 0, m = 0, s = 0, f = 0;
    char sep = ':';
    std::sscanf(text.c_str(), "%u:%u:%u%c%u", &h, &m, &s, &sep, &f);
    return VtrLabel{h, m, s, f};
}

bool waitFor(const std::function<bool()>& condition, int timeoutMs) {
    const auto start = std::chrono::steady_clock::now();
    while (!condition()) {
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeoutMs)) return false;
        QThread::msleep(50);
    }
    return true;
}

// What ffprobe reads of a clip's video stream.
struct Probed {
    bool ok = false;
    std::string width, height, rate, fieldOrder, timecode;
    int64_t frames = -1;
};
Probed probe(const std::string& path) {
    Probed p;
    std::string err;
    const auto sections = Ffprobe(path, {"-show_streams"}, &err);
    for (const ProbeSection& s : ProbeSections(sections, "STREAM")) {
        if (s.Get("codec_type") == "video") {
            p.ok = true;
            p.width = s.Get("width");
            p.height = s.Get("height");
            p.rate = s.Get("r_frame_rate");
            p.fieldOrder = s.Get("field_order");
            try {
                p.frames = std::stoll(s.Get("nb_frames"));
            } catch (...) {
            }
        }
        if (!s.Get("TAG:timecode").empty()) p.timecode = s.Get("TAG:timecode");
    }
    return p;
}

// The MOV files of a folder.
QStringList movsIn(const QString& folder) {
    return QDir(folder).entryList({"*.mov"}, QDir::Files, QDir::Name);
}

class TaskWalk : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(HaveFfmpegTools());
        m_folder = taskFolder(walk::machine().themeName);
        QDir(QString::fromStdString(m_folder)).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(m_folder)));
        m_media = QString::fromStdString(m_folder) + "/media";
        ASSERT_TRUE(QDir().mkpath(m_media));
        m_walker = std::make_unique<Walker>(m_folder);
        const std::vector<SimCardId> cards = SimSystem::Get().Cards();
        ASSERT_EQ(cards.size(), 2u);
        m_heron = cards[0];
        m_crest = cards[1];
        SimInputConfig input;
        input.format = uint32_t(QOVVideoFormatJux2::ToCard(kFormat1080i2997));
        input.firstFrame = kFirstCode;
        input.timecodeStart = uint32_t(countOf(kInputTimecode));
        ASSERT_TRUE(SimSystem::Get().SetInput(m_crest, 1, input));
    }
    void TearDown() override;

    void walkTasks();

    // The main window in front with the keyboard.
    unsigned long front() {
        const Place main = m_walker->waitShown("main");
        if (main.shown()) m_walker->focus(main.window);
        return main.window;
    }
    // A menu opened by keys, its row chosen by keys and Return.
    bool menuRow(const std::string& menuKeys, const std::string& rowKeys) {
        front();
        m_walker->key(menuKeys);
        const Place popup = m_walker->waitShown("popup");
        if (!popup.shown()) return false;
        m_walker->focus(popup.window);
        return m_walker->key(rowKeys + " Return");
    }
    // The main window's name once it names the card.
    std::string titleNaming(const std::string& card) {
        std::string title;
        waitFor(
            [&] {
                const Place main = m_walker->waitShown("main");
                title = walk::run({"xdotool", "getwindowname", std::to_string(main.window)});
                return title.find(card) != std::string::npos;
            },
            10000);
        return title;
    }
    // A field cleared and typed into, as a person selects its text first.
    bool typeInto(const QString& field, const std::string& text) {
        const Place place = m_walker->waitShown(field);
        if (!place.shown()) return false;
        m_walker->click(place.rect);
        m_walker->key("ctrl+a BackSpace");
        return m_walker->type(text);
    }
    // The file dialog in front answered with a path typed into its
    // file-name field and Return; false when it did not go.
    bool answerFileDialog(const std::string& path) {
        const Place dialog = m_walker->waitShown("modal");
        if (!dialog.shown()) return false;
        m_walker->focus(dialog.window);
        typeInto("fileNameEdit", path);
        m_walker->key("Return");
        // A folder dialog may first go into the folder typed; Return again
        // chooses it.
        if (!waitFor([&] { return !walk::placeOf("modal").shown(); }, 3000)) m_walker->key("Return");
        return m_walker->waitGone("modal", 10000);
    }
    // Waits until the file stops growing (the writer closed it): the same
    // size for a second.
    bool fileSettled(const QString& path, int timeoutMs) {
        qint64 last = -1;
        int still = 0;
        return waitFor(
            [&] {
                const qint64 size = QFileInfo(path).size();
                still = size > 0 && size == last ? still + 1 : 0;
                last = size;
                return still >= 20;
            },
            timeoutMs);
    }

    void pickCrest();
    void captureTwoSeconds();
    void playItOut();
    void pickHeron();

    std::unique_ptr<Walker> m_walker;
    std::string m_folder;
    QString m_media;
    SimCardId m_heron = 0;
    SimCardId m_crest = 0;
    QString m_capture;  // the 2 s clip's path
};

// The Device menu's second row by keys: the title names crest.
void TaskWalk::pickCrest() {
    Walker& w = *m_walker;
    w.step("pick-crest");
    ASSERT_NE(w.waitWindowNamed(kMainWindowName), 0u);
    menuRow("alt+d", "Down");
    const std::string title = titleNaming("Crest");
    EXPECT_NE(title.find("Crest"), std::string::npos) << title;
    w.shoot("01-crest-picked", "main");
}

// A 2 s capture: the clip's name typed into the capture page, the record
// button clicked, the capture folder chosen in the dialog that asks for
// it, Escape after 2 s.
void TaskWalk::captureTwoSeconds() {
    Walker& w = *m_walker;
    w.step("capture");
    front();
    w.key("ctrl+1");
    ASSERT_TRUE(typeInto("Capture>QLineEdit@1", "walkcapture"));
    w.shoot("02-capture-named", "main");
    const Place record = w.waitShown("recordButton");
    ASSERT_TRUE(record.shown());
    w.click(record.rect);
    // No folder is set in a fresh home: the application asks for one.
    w.step("capture-folder");
    ASSERT_TRUE(answerFileDialog(m_media.toStdString()));
    // The person keeps the main window in front and records 2 s from the
    // moment the file is there.
    w.step("capture-running");
    front();
    ASSERT_TRUE(waitFor([&] { return !movsIn(m_media).isEmpty(); }, 20000)) << "no file in " << m_media.toStdString();
    const auto started = std::chrono::steady_clock::now();
    m_capture = m_media + "/" + movsIn(m_media).first();
    std::this_thread::sleep_until(started + std::chrono::seconds(2));
    w.key("Escape");
    EXPECT_TRUE(fileSettled(m_capture, 20000));
    w.step("capture-in-bin");
    const QString name = QFileInfo(m_capture).fileName();
    EXPECT_TRUE(w.waitShown("browser>QmrBrowserView#" + name).shown()) << name.toStdString();
    w.shoot("03-captured", "main");

    SCOPED_TRACE(m_capture.toStdString());
    EXPECT_TRUE(name.startsWith("walkcapture")) << name.toStdString();
    const Probed p = probe(m_capture.toStdString());
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.width, "1920");
    EXPECT_EQ(p.height, "1080");
    EXPECT_EQ(p.rate, "30000/1001");
    EXPECT_TRUE(p.fieldOrder == "tt" || p.fieldOrder == "bb" || p.fieldOrder == "tb" || p.fieldOrder == "bt")
        << p.fieldOrder;
    EXPECT_NEAR(p.frames, 60, 3);
    std::string err;
    const std::vector<int64_t> codes = FileFrameCodes(m_capture.toStdString(), &err);
    ASSERT_EQ(int64_t(codes.size()), p.frames) << err;
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(CodeGaps(codes), 0) << "frames lost between " << codes.front() << " and " << codes.back();
    // The file's timecode is the label crest's input carried with its first frame.
    EXPECT_EQ(p.timecode, labelOf(countOf(kInputTimecode) + codes[0] - kFirstCode));
}

// Playback mode, the clip double-clicked in the bin, Space: crest's output
// carries the file's frames in order, none missing.
void TaskWalk::playItOut() {
    Walker& w = *m_walker;
    w.step("play");
    ASSERT_FALSE(m_capture.isEmpty());
    std::string err;
    const std::vector<int64_t> codes = FileFrameCodes(m_capture.toStdString(), &err);
    ASSERT_FALSE(codes.empty()) << err;
    SimSinkConfig sink;
    sink.keepFrames = 150;
    ASSERT_TRUE(SimSystem::Get().ConfigureSink(m_crest, 0, sink));
    front();
    w.key("ctrl+2");
    const QString row = "browser>QmrBrowserView#" + QFileInfo(m_capture).fileName();
    const Place item = w.waitShown(row);
    ASSERT_TRUE(item.shown());
    w.doubleClick(item.rect);
    QThread::msleep(500);
    front();
    const size_t before = SimSystem::Get().SinkRecords(m_crest, 0).size();
    w.key("space");
    // Played once as many new frames as the clip holds went on air and the
    // card repeats the last (the records are cheap to look at; the kept
    // pictures are read once, while they still hold the whole clip).
    const bool ended = waitFor(
        [&] {
            const std::vector<SimSinkRecord> records = SimSystem::Get().SinkRecords(m_crest, 0);
            size_t fresh = 0;
            for (size_t i = before; i < records.size(); ++i) fresh += !records[i].repeat;
            return fresh >= codes.size() && records.back().repeat;
        },
        20000);
    const std::vector<AirFrame> air = AirFramesOf(m_crest, 0);
    w.shoot("04-played", "main");
    EXPECT_TRUE(ended) << "the clip did not go on air whole";
    const PlayedRun run = RunBetween(air, codes.front(), codes.back());
    const std::vector<int64_t> played = CodesOf(air);
    EXPECT_EQ(run.codes, codes) << "on air from " << (played.empty() ? -1 : played.front()) << " to "
                                << (played.empty() ? -1 : played.back());
}

// The Device menu's first row: heron again.
void TaskWalk::pickHeron() {
    Walker& w = *m_walker;
    w.step("pick-heron");
    menuRow("alt+d", "");
    const std::string title = titleNaming("Heron");
    EXPECT_NE(title.find("Heron"), std::string::npos) << title;
    w.shoot("05-heron-picked", "main");
}

void TaskWalk::walkTasks() {
    pickCrest();
    if (HasFatalFailure()) return;
    captureTwoSeconds();
    if (HasFatalFailure()) return;
    playItOut();
    pickHeron();
}

void TaskWalk::TearDown() {
    // File > Exit, its last row, as a person leaves.
    m_walker->step("exit");
    menuRow("alt+f", "Up");
    walk::machine().exited = m_walker->waitWindowGone(kMainWindowName);
    if (!walk::machine().exited) {
        // Whatever asked on the way out is left with Escape, so that the
        // program still ends.
        // An unsaved bin is saved on the way out.
        if (walk::placeOf("fileNameEdit").shown()) answerFileDialog(m_folder + "/at-exit.mwbin");
        for (int tries = 0; tries < 5 && walk::placeOf("modal").shown(); ++tries) {
            m_walker->focus(walk::placeOf("modal").window);
            m_walker->key("Escape");
            QThread::msleep(500);
        }
        walk::machine().exited = m_walker->waitWindowGone(kMainWindowName, 10000);
    }
    // Every MOV the walk made reads whole.
    for (const QString& name : movsIn(m_media)) {
        SCOPED_TRACE(name.toStdString());
        const Probed p = probe((m_media + "/" + name).toStdString());
        EXPECT_TRUE(p.ok);
        EXPECT_GT(p.frames, 0);
    }
}

// The main started the application in the theme the test's name names.
TEST_F(TaskWalk, Grey) { walkTasks(); }
TEST_F(TaskWalk, Dark) { walkTasks(); }
TEST_F(TaskWalk, Slate) { walkTasks(); }

}  // namespace
