// The application's main tasks as a person does them, at the card's and
// the deck's real rate, in the theme the walk's main started it in: a card
// picked by keys, a capture, playing it out, capture from tape, edit to
// tape, a logged list captured over two tapes, bins kept, and File > Exit.
// Only X input drives it; ffprobe and the frame codes of each file, the
// cards' output sinks, the deck's logs and Python's json judge it. A
// picture of each step goes to build/test-output/gui/<theme>/task/.
#include "app/window/workspace.h"
#include "card/deviceformatmap.h"
#include "driver/sim/simsystem.h"
#include "driver/vtr/vtrdeck.h"
#include "tests/app/support/pythonjudge.h"
#include "tests/app/whole/walker.h"
#include "tests/engine/support/capturesimrig.h"
#include "tests/engine/support/playbackrig.h"
#include "tests/support/mediaprobe.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/timecode.h>
}

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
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
VtrLabel vtrLabelOf(const std::string& text) {
    unsigned h = 0, m = 0, s = 0, f = 0;
    char sep = ':';
    std::sscanf(text.c_str(), "%u:%u:%u%c%u", &h, &m, &s, &sep, &f);
    return VtrLabel{h, m, s, f};
}

bool waitFor(const std::function<bool()>& condition, int timeoutMs, int pollMs = 50) {
    const auto start = std::chrono::steady_clock::now();
    while (!condition()) {
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeoutMs)) return false;
        QThread::msleep(pollMs);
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

// A row's clip is named "<scene>_<take>".
struct ListRow {
    const char* scene;
    const char* take;
    const char* name;
    const char* in;
    const char* out;
    const char* tape;
};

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
    bool typeInto(const QString& field, const std::string& text, int delayMs = 20) {
        const Place place = m_walker->waitShown(field);
        if (!place.shown()) return false;
        m_walker->click(place.rect);
        m_walker->key("ctrl+a BackSpace");
        return m_walker->type(text, delayMs);
    }
    // The file dialog in front answered with a path typed into its
    // file-name field and Return; false when it did not go.
    bool answerFileDialog(const std::string& path) {
        const Place dialog = m_walker->waitShown("modal");
        if (!dialog.shown()) return false;
        m_walker->focus(dialog.window);
        typeInto("fileNameEdit", path, 80);
        // The completer's list settles before Return.
        QThread::msleep(300);
        m_walker->key("Return");
        // A folder dialog may first go into the folder typed; Return again
        // chooses it.
        if (!waitFor([&] { return !walk::placeOf("modal").shown(); }, 3000)) m_walker->key("Return");
        return m_walker->waitGone("modal", 0, 10000);
    }
    // Waits until the writer finished the file: ffprobe reads it and its
    // size stays the same for a second.
    bool fileSettled(const QString& path, int timeoutMs) {
        qint64 last = -1;
        int still = 0;
        return waitFor(
            [&] {
                const qint64 size = QFileInfo(path).size();
                still = size > 0 && size == last ? still + 1 : 0;
                last = size;
                return still >= 20 && probe(path.toStdString()).frames > 0;
            },
            timeoutMs);
    }

    void pickCrest();
    void captureTwoSeconds();
    void playItOut();
    void pickHeron();
    void captureFromTape();
    void editToTape();
    void batchCapture();
    void keepBins();
    void badTimecodes();
    void cancelAtNextTape();
    void closeBatchDialog();
    void leaveBox(const std::string& name);
    bool openList(const std::string& name, const ListRow* begin, const ListRow* end);
    void recordWhileRecording();
    void fileDialogCancelled();
    void noDeviceWhilePlaying();
    void deletedClipDoubleClicked();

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
    m_capture = m_media + "/" + movsIn(m_media).first();
    // Frames flow once the file holds its first picture (about 5.5 MB). The
    // 2 s count from then: looked for every 2 ms, since a look every 50 ms
    // would start them up to a frame and a half late and the clip would
    // hold that much more.
    ASSERT_TRUE(waitFor([&] { return QFileInfo(m_capture).size() > (4 << 20); }, 20000, 2));
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_until(started + std::chrono::seconds(2));
    // The key reaches the program somewhere between asking xdotool for it
    // and xdotool's return (a process started, and its key delay: about a
    // frame and a quarter on a quiet machine, more on a busy one), time
    // that is the walker's, not the program's.
    const auto asked = std::chrono::steady_clock::now();
    w.key("Escape");
    const auto delivered = std::chrono::steady_clock::now();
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
    // From the first picture to the key. The first picture reaches the file
    // a frame or so after the card took it (the writer's lag), and the
    // program stops at the frame edge after its GUI thread took the key:
    // about three frames past the key's delivery in all, allowed for here
    // and no more.
    const auto framesUntil = [&](std::chrono::steady_clock::time_point t) {
        return std::chrono::duration<double>(t - started).count() * 30000.0 / 1001.0;
    };
    const double earliest = framesUntil(asked);
    const double latest = framesUntil(delivered);
    std::printf("capture: key asked for %.2f frames in, delivered %.2f frames in; the clip holds %lld\n", earliest,
                latest, static_cast<long long>(p.frames));
    EXPECT_GE(p.frames, std::floor(earliest) - 1) << "the key was asked for " << earliest << " frames in";
    EXPECT_LE(p.frames, std::ceil(latest) + 3) << "the key was delivered " << latest << " frames in";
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

// Capture mode on heron, the deck's in and out typed into the dashboard,
// the tape-record button: the file starts at the in point and holds the
// tape's frames through the out point (the dashboard's marks are inclusive).
void TaskWalk::captureFromTape() {
    Walker& w = *m_walker;
    w.step("capture-from-tape");
    VtrDeck& deck = *walk::machine().deck;
    const char* in = "01:00:30;00";
    const char* out = "01:00:32;00";
    front();
    w.key("ctrl+1");
    const QStringList before = movsIn(m_media);
    ASSERT_TRUE(typeInto("viewer>QmrTimeCodeEdit@1", in));
    ASSERT_TRUE(typeInto("viewer>QmrTimeCodeEdit@3", out));
    w.key("Tab");
    w.shoot("06-tape-marks", "main");
    const Place button = w.waitShown("tapeRecordButton");
    ASSERT_TRUE(button.shown());
    w.click(button.rect);
    QString path;
    ASSERT_TRUE(waitFor(
        [&] {
            for (const QString& name : movsIn(m_media))
                if (!before.contains(name)) path = m_media + "/" + name;
            return !path.isEmpty();
        },
        60000))
        << "no file for the capture from tape";
    EXPECT_TRUE(fileSettled(path, 60000));
    EXPECT_TRUE(waitFor([&] { return deck.State() != VtrState::kPlay; }, 20000)) << VtrStateName(deck.State());
    w.shoot("07-captured-from-tape", "main");

    SCOPED_TRACE(path.toStdString());
    const int64_t frames = countOf(out) - countOf(in) + 1;
    const Probed p = probe(path.toStdString());
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.timecode, in);
    EXPECT_EQ(p.frames, frames);
    uint64_t first = 0;
    ASSERT_TRUE(deck.IndexOf(vtrLabelOf(in), &first));
    std::vector<int64_t> contents;
    for (int64_t k = 0; k < frames; ++k) contents.push_back(deck.Frame(first + uint64_t(k)).content);
    std::string err;
    EXPECT_EQ(FileFrameCodes(path.toStdString(), &err), contents) << err;
}

// Edit-to-tape mode, the 2 s clip double-clicked in the bin, the tape's in
// point typed, the tape-record button: the deck writes the clip's frames
// 0 to n - 1 from the in point and nothing else, each tape frame holding
// the frame heron's output showed at the edge it was written.
void TaskWalk::editToTape() {
    Walker& w = *m_walker;
    w.step("edit-to-tape");
    ASSERT_FALSE(m_capture.isEmpty());
    VtrDeck& deck = *walk::machine().deck;
    const char* in = "01:10:00;00";
    std::string err;
    const std::vector<int64_t> codes = FileFrameCodes(m_capture.toStdString(), &err);
    ASSERT_FALSE(codes.empty()) << err;
    SimSinkConfig sink;
    sink.keepFrames = 240;
    ASSERT_TRUE(SimSystem::Get().ConfigureSink(m_heron, 0, sink));
    deck.ClearLogs();
    front();
    w.key("ctrl+3");
    const Place item = w.waitShown("browser>QmrBrowserView#" + QFileInfo(m_capture).fileName());
    ASSERT_TRUE(item.shown());
    w.doubleClick(item.rect);
    QThread::msleep(500);
    ASSERT_TRUE(typeInto("viewer>QmrTimeCodeEdit@1", in));
    w.key("Tab");
    w.shoot("08-edit-marks", "main");
    const Place button = w.waitShown("tapeRecordButton");
    ASSERT_TRUE(button.shown());
    w.click(button.rect);
    // Written once the log holds the clip and stays so for a second.
    size_t last = 0;
    int still = 0;
    const bool written = waitFor(
        [&] {
            const size_t now = deck.RecordLog().size();
            still = now > 0 && now == last ? still + 1 : 0;
            last = now;
            return still >= 20;
        },
        60000);
    const std::vector<AirFrame> air = AirFramesOf(m_heron, 0);
    const std::vector<VtrRecordEntry> log = deck.RecordLog();
    w.shoot("09-edited-to-tape", "main");
    EXPECT_TRUE(written) << log.size() << " frames written";
    std::map<int64_t, int64_t> onAir;
    for (const AirFrame& a : air) onAir[a.time] = a.code;
    uint64_t first = 0;
    ASSERT_TRUE(deck.IndexOf(vtrLabelOf(in), &first));
    // Per frame written: its place from the in point, and the code on air
    // at its edge (-2: nothing on air then).
    std::vector<int64_t> places, onTape;
    for (const VtrRecordEntry& entry : log) {
        places.push_back(int64_t(entry.index) - int64_t(first));
        const auto shown = onAir.find(entry.time);
        onTape.push_back(shown == onAir.end() ? -2 : shown->second);
    }
    std::vector<int64_t> expectedPlaces(codes.size());
    for (size_t k = 0; k < codes.size(); ++k) expectedPlaces[k] = int64_t(k);
    EXPECT_EQ(places, expectedPlaces);
    EXPECT_EQ(onTape, codes);
}

// The logged list: two clips on tape "A001", one on "A002".
const ListRow kRows[] = {
    {"walka", "10", "walka_10", "01:00:10;00", "01:00:12;00", "A001"},
    {"walka", "20", "walka_20", "01:00:20;00", "01:00:22;00", "A001"},
    {"walkb", "05", "walkb_05", "02:00:05;00", "02:00:07;00", "A002"},
};

// The tape's frame contents of a row, from the tape in the deck now.
std::vector<int64_t> tapeContents(VtrDeck& deck, const ListRow& row) {
    std::vector<int64_t> contents;
    uint64_t first = 0;
    if (!deck.IndexOf(vtrLabelOf(row.in), &first)) return contents;
    for (int64_t k = 0; k < countOf(row.out) - countOf(row.in); ++k)
        contents.push_back(deck.Frame(first + uint64_t(k)).content);
    return contents;
}

// The labels the deck was told to cue to (CUE UP WITH DATA, 24 31), as
// counts.
std::vector<int64_t> cuedCounts(const std::vector<VtrLogEntry>& log) {
    auto bcd = [](uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); };
    std::vector<int64_t> cued;
    for (const VtrLogEntry& e : log) {
        if (!e.received || e.bytes.size() < 6 || e.bytes[0] != 0x24 || e.bytes[1] != 0x31) continue;
        char text[16];
        std::snprintf(text, sizeof text, "%02d:%02d:%02d;%02d", bcd(e.bytes[5] & 0x3F), bcd(e.bytes[4] & 0x7F),
                      bcd(e.bytes[3] & 0x7F), bcd(e.bytes[2] & 0x3F));
        cued.push_back(countOf(text));
    }
    return cued;
}

// The batch dialog left as a person leaves it: a click on its status line
// for the keyboard, then Escape. Left open, it would take the keys meant
// for the main window (Return captures its chosen row again).
void TaskWalk::closeBatchDialog() {
    Walker& w = *m_walker;
    for (int tries = 0; tries < 3 && walk::placeOf("batchcapture").shown(); ++tries) {
        const Place status = w.waitShown("statusLabel", 5000);
        w.focus(w.waitShown("batchcapture").window);
        if (status.shown()) w.click(status.rect);
        w.key("Escape");
        if (waitFor([] { return !walk::placeOf("batchcapture").shown(); }, 3000)) return;
    }
    EXPECT_FALSE(walk::placeOf("batchcapture").shown()) << "the batch dialog did not close";
}

// A list written into the walk's folder, imported (Ctrl+I), double-clicked
// in the bin, its first row chosen in the batch dialog.
bool TaskWalk::openList(const std::string& name, const ListRow* begin, const ListRow* end) {
    Walker& w = *m_walker;
    const QString list = QString::fromStdString(m_folder + "/" + name);
    QFile file(list);
    if (!file.open(QIODevice::WriteOnly)) return false;
    QByteArray text =
        "Heading\nFIELD_DELIM\tTABS\nVIDEO_FORMAT\tNTSC\nFPS\t29.97\n\nColumn\nScene\tTake\tStart\tEnd\tTape\n\nData\n";
    for (const ListRow* row = begin; row != end; ++row)
        text += QByteArray(row->scene) + '\t' + row->take + '\t' + row->in + '\t' + row->out + '\t' + row->tape + '\n';
    file.write(text);
    file.close();
    front();
    w.key("ctrl+i");
    if (!answerFileDialog(list.toStdString())) return false;
    w.step("batch-open");
    const Place item = w.waitShown("browser>QmrBrowserView#" + QString::fromStdString(name));
    if (!item.shown()) return false;
    w.doubleClick(item.rect);
    const Place dialog = w.waitShown("batchcapture");
    if (!dialog.shown()) return false;
    w.focus(dialog.window);
    const Place first = w.waitShown("batchcapture>QAbstractItemView#" + QString(begin->name));
    if (!first.shown()) return false;
    return w.click(first.rect);
}

// The list imported (Ctrl+I), double-clicked in the bin, "Capture Tape":
// tape A's two clips, "Go To Next Tape" naming "A002", tape B put in,
// Continue, its clip, "Batch capture complete". Each file holds its row's
// frames from the tape it was on.
void TaskWalk::batchCapture() {
    Walker& w = *m_walker;
    w.step("batch-import");
    VtrDeck& deck = *walk::machine().deck;
    ASSERT_TRUE(openList("walklist.ale", kRows, kRows + 3));
    w.shoot("10-batch-list", "batchcapture");
    std::vector<int64_t> contents[3] = {tapeContents(deck, kRows[0]), tapeContents(deck, kRows[1]), {}};
    deck.ClearLogs();
    const Place capture = w.waitShown("batchcapture>QPushButton=Capture Tape");
    ASSERT_TRUE(capture.shown());
    w.click(capture.rect);

    // At the box the person changes the tape, then presses Continue.
    w.step("batch-next-tape");
    const unsigned long box = w.waitWindowNamed("Go To Next Tape", 180000);
    ASSERT_NE(box, 0u);
    EXPECT_TRUE(w.waitShown("modal>QLabel=Tape Completed\n\nPlease insert next tape \"A002\" and press \"Continue\"")
                    .shown());
    w.shoot("11-batch-next-tape", "batchcapture");
    w.shoot("12-next-tape-box", "modal");
    const size_t tapeAEnds = deck.CommandLog().size();
    deck.Eject();
    EXPECT_TRUE(waitFor([&] { return deck.State() == VtrState::kNoTape; }, 20000));
    VtrTapeConfig tapeB;
    tapeB.start = VtrLabel{1, 50, 0, 0};
    deck.InsertTape(tapeB);
    contents[2] = tapeContents(deck, kRows[2]);
    const Place carryOn = w.waitShown("modal>QPushButton=Continue");
    ASSERT_TRUE(carryOn.shown());
    w.focus(carryOn.window);
    w.click(carryOn.rect);

    w.step("batch-complete");
    const Place done = w.waitShown("modal>QLabel=Batch capture complete", 180000);
    w.shoot("13-batch-complete", "batchcapture");
    ASSERT_TRUE(done.shown());
    const Place ok = w.waitShown("modal>QPushButton=OK");
    if (ok.shown()) {
        w.focus(ok.window);
        w.click(ok.rect);
    }
    w.waitGone("modal");

    for (int row = 0; row < 3; ++row) {
        const QString path = m_media + "/" + kRows[row].name + ".mov";
        SCOPED_TRACE(path.toStdString());
        const Probed p = probe(path.toStdString());
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(p.timecode, kRows[row].in);
        EXPECT_EQ(p.frames, countOf(kRows[row].out) - countOf(kRows[row].in));
        std::string err;
        EXPECT_EQ(FileFrameCodes(path.toStdString(), &err), contents[row]) << err;
    }
    // Each row cued to its in point less the preroll (3 s, the default),
    // tape A's before the change and B's after it.
    const std::vector<VtrLogEntry> log = deck.CommandLog();
    const std::vector<int64_t> onA = cuedCounts({log.begin(), log.begin() + std::min(tapeAEnds, log.size())});
    const std::vector<int64_t> onB = cuedCounts({log.begin() + std::min(tapeAEnds, log.size()), log.end()});
    const int64_t preroll = countOf("00:00:03;00");
    for (int row = 0; row < 3; ++row) {
        const std::vector<int64_t>& cued = row < 2 ? onA : onB;
        EXPECT_NE(std::find(cued.begin(), cued.end(), countOf(kRows[row].in) - preroll), cued.end())
            << kRows[row].name << " was not cued to " << labelOf(countOf(kRows[row].in) - preroll);
    }
    closeBatchDialog();
}

// Save Bin As, New Bin, Open Bin, Save: Python's json reads the file, every
// item with its 24 values, the captured files among them, and the second
// save the same as the first.
void TaskWalk::keepBins() {
    Walker& w = *m_walker;
    const std::string bin = m_folder + "/walk.mwbin";
    w.step("save-bin-as");
    ASSERT_TRUE(menuRow("alt+f", "Down Down Down Down"));
    ASSERT_TRUE(answerFileDialog(bin));
    ASSERT_TRUE(waitFor([&] { return QFileInfo(QString::fromStdString(bin)).size() > 0; }, 10000));
    QFile saved(QString::fromStdString(bin));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray first = saved.readAll();
    saved.close();

    w.step("new-bin");
    front();
    w.key("ctrl+n");
    EXPECT_TRUE(w.waitGone("browser>QmrBrowserView#walklist.ale"));
    w.shoot("14-new-bin", "main");
    w.step("open-bin");
    front();
    w.key("ctrl+o");
    ASSERT_TRUE(answerFileDialog(bin));
    EXPECT_TRUE(w.waitShown("browser>QmrBrowserView#walklist.ale").shown());
    w.shoot("15-bin-opened", "main");
    w.step("save-bin");
    front();
    const QDateTime before = QFileInfo(QString::fromStdString(bin)).lastModified();
    QThread::msleep(1100);  // so that the second save's time differs
    w.key("ctrl+s");
    // The bin is saved whole and then renamed over the old file: the new
    // time is the whole file.
    ASSERT_TRUE(waitFor([&] { return QFileInfo(QString::fromStdString(bin)).lastModified() != before; }, 10000));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), first);

    const QString script = QStringLiteral(
        "import json, sys\n"
        "items = json.load(sys.stdin)\n"
        "def walk(items):\n"
        "    for item in items:\n"
        "        yield item\n"
        "        yield from walk(item.get('child_list', []))\n"
        "for item in walk(items):\n"
        "    values = item['column_data']\n"
        "    assert len(values) == 24, values\n"
        "    print(values[0])\n");
    QByteArray out, errors;
    ASSERT_TRUE(apptest::runPython(script, first, &out, &errors)) << errors.constData();
    const QStringList paths = QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts);
    for (const QString& name : movsIn(m_media))
        EXPECT_TRUE(paths.contains(m_media + "/" + name)) << name.toStdString() << " not in " << out.constData();
}

// "Cancel" at "Go To Next Tape" (tape B is in the deck, the list's first
// tape): the run ends, the clip captured so far stays whole, the next one
// is not written, and the dialog is idle again.
void TaskWalk::cancelAtNextTape() {
    Walker& w = *m_walker;
    w.step("cancel-next-tape");
    const ListRow rows[] = {
        {"walkc", "01", "walkc_01", "02:00:10;00", "02:00:11;00", "B001"},
        {"walkc", "02", "walkc_02", "02:00:20;00", "02:00:21;00", "B002"},
    };
    ASSERT_TRUE(openList("walkcancel.ale", rows, rows + 2));
    const Place capture = w.waitShown("batchcapture>QPushButton=Capture Tape");
    ASSERT_TRUE(capture.shown());
    w.click(capture.rect);
    ASSERT_NE(w.waitWindowNamed("Go To Next Tape", 120000), 0u);
    const Place cancel = w.waitShown("modal>QPushButton=Cancel");
    ASSERT_TRUE(cancel.shown());
    w.focus(cancel.window);
    w.click(cancel.rect);
    // Whatever box tells of the end is read and closed.
    if (waitFor([&] { return walk::placeOf("modal").shown(); }, 3000)) {
        w.shoot("23-cancelled-box", "modal");
        w.focus(walk::placeOf("modal").window);
        w.key("Return");
        w.waitGone("modal");
    }
    // Idle: Capture Tape can be pressed again.
    EXPECT_TRUE(waitFor([&] { return walk::placeOf("batchcapture>QPushButton=Capture Tape").shown(); }, 10000));
    w.shoot("24-cancelled", "batchcapture");
    const QString kept = m_media + "/walkc_01.mov";
    EXPECT_TRUE(fileSettled(kept, 20000));
    const Probed p = probe(kept.toStdString());
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.timecode, rows[0].in);
    EXPECT_EQ(p.frames, countOf(rows[0].out) - countOf(rows[0].in));
    EXPECT_FALSE(QFileInfo::exists(m_media + "/walkc_02.mov"));
    closeBatchDialog();
}

// What a person types wrong into the dashboard: letters, 61 seconds. The
// field refuses them and the deck is not cued.
void TaskWalk::badTimecodes() {
    Walker& w = *m_walker;
    w.step("bad-timecodes");
    VtrDeck& deck = *walk::machine().deck;
    front();
    w.key("ctrl+1");
    deck.ClearLogs();
    for (const char* typed : {"01:0a:1b;00", "01:00:61;00"}) {
        SCOPED_TRACE(typed);
        ASSERT_TRUE(typeInto("viewer>QmrTimeCodeEdit@1", typed));
        w.key("Return");
    }
    QThread::msleep(2000);
    w.shoot("16-bad-timecodes", "main");
    EXPECT_TRUE(cuedCounts(deck.CommandLog()).empty());
}

// Record pressed again while recording ("Already capturing"): the capture
// stops and its file is whole.
void TaskWalk::recordWhileRecording() {
    Walker& w = *m_walker;
    w.step("record-twice");
    front();
    w.key("ctrl+1");
    const QStringList before = movsIn(m_media);
    ASSERT_TRUE(typeInto("Capture>QLineEdit@1", "walktwice"));
    const Place record = w.waitShown("recordButton");
    ASSERT_TRUE(record.shown());
    w.click(record.rect);
    QString path;
    ASSERT_TRUE(waitFor(
        [&] {
            for (const QString& name : movsIn(m_media))
                if (!before.contains(name)) path = m_media + "/" + name;
            return !path.isEmpty() && QFileInfo(path).size() > (8 << 20);
        },
        20000));
    w.click(w.waitShown("recordButton").rect);
    EXPECT_TRUE(fileSettled(path, 20000));
    w.shoot("17-record-twice", "main");
    const Probed p = probe(path.toStdString());
    ASSERT_TRUE(p.ok) << path.toStdString();
    std::string err;
    const std::vector<int64_t> codes = FileFrameCodes(path.toStdString(), &err);
    EXPECT_EQ(int64_t(codes.size()), p.frames) << err;
    EXPECT_EQ(std::count(codes.begin(), codes.end(), -1), 0) << "unreadable frames";
}

// A file dialog cancelled: the bin as it was.
void TaskWalk::fileDialogCancelled() {
    Walker& w = *m_walker;
    w.step("dialog-cancelled");
    front();
    w.key("ctrl+o");
    const Place dialog = w.waitShown("modal");
    ASSERT_TRUE(dialog.shown());
    w.focus(dialog.window);
    w.key("Escape");
    EXPECT_TRUE(w.waitGone("modal"));
    EXPECT_TRUE(w.waitShown("browser>QmrBrowserView#walklist.ale").shown());
    EXPECT_TRUE(w.waitShown("browser>QmrBrowserView#" + QFileInfo(m_capture).fileName()).shown());
}

// A clip whose file was deleted behind the application's back,
// double-clicked in the bin: the viewer keeps what it showed.
void TaskWalk::deletedClipDoubleClicked() {
    Walker& w = *m_walker;
    w.step("deleted-clip");
    const QStringList twice = QDir(m_media).entryList({"walktwice*.mov"}, QDir::Files);
    ASSERT_EQ(twice.size(), 1);
    front();
    w.key("ctrl+2");
    const std::string before = w.shoot("20-before-deleted-clip", "lineEditThatActsLikeLabelBright");
    ASSERT_FALSE(before.empty());
    const QString row = "browser>QmrBrowserView#" + twice.first();
    const Place item = w.waitShown(row);
    ASSERT_TRUE(item.shown());
    const std::string online = w.picture("20-row-online", item.rect);
    ASSERT_TRUE(QFile::remove(m_media + "/" + twice.first()));
    // The person double-clicks once the row shows the clip offline. (Within
    // the moment before the bin notices, a double-click still loads the
    // missing file into the viewer.)
    EXPECT_TRUE(waitFor(
        [&] {
            const std::string now = w.picture("20-row-offline", item.rect);
            const CommandResult same = RunCommand({"compare", "-metric", "AE", online, now, "null:"});
            return same.err.rfind("0", 0) != 0;
        },
        10000))
        << "the row never looked offline";
    w.doubleClick(item.rect);
    QThread::msleep(1000);
    const std::string after = w.shoot("21-deleted-clip", "lineEditThatActsLikeLabelBright");
    w.shoot("22-deleted-clip-bin", "main");
    const CommandResult same = RunCommand({"compare", "-metric", "AE", before, after, "null:"});
    EXPECT_EQ(same.err.rfind("0", 0), 0u) << "the clip's name changed: " << same.err;
    EXPECT_TRUE(walk::placeOf("modal").rect.isEmpty()) << "a box came up";
}

// "no device" chosen while the 2 s clip plays out on crest: its output
// shows nothing new after it; crest chosen again plays.
void TaskWalk::noDeviceWhilePlaying() {
    Walker& w = *m_walker;
    w.step("no-device");
    ASSERT_FALSE(m_capture.isEmpty());
    menuRow("alt+d", "Down");
    titleNaming("Crest");
    SimSinkConfig sink;
    ASSERT_TRUE(SimSystem::Get().ConfigureSink(m_crest, 0, sink));
    const auto fresh = [&] {
        size_t n = 0;
        for (const SimSinkRecord& r : SimSystem::Get().SinkRecords(m_crest, 0)) n += !r.repeat;
        return n;
    };
    const auto play = [&] {
        front();
        w.key("ctrl+2");
        const Place item = w.waitShown("browser>QmrBrowserView#" + QFileInfo(m_capture).fileName());
        if (!item.shown()) return false;
        w.doubleClick(item.rect);
        QThread::msleep(500);
        front();
        const size_t before = fresh();
        w.key("space");
        return waitFor([&] { return fresh() >= before + 10; }, 20000);
    };
    ASSERT_TRUE(play()) << "the clip did not play";
    menuRow("alt+d", "Up");
    const std::string title = titleNaming("no device");
    EXPECT_NE(title.find("no device"), std::string::npos) << title;
    QThread::msleep(500);
    const size_t stopped = fresh();
    QThread::msleep(2000);
    w.shoot("18-no-device", "main");
    EXPECT_EQ(fresh(), stopped) << "frames went on air after no device was chosen";
    menuRow("alt+d", "Down");
    titleNaming("Crest");
    EXPECT_TRUE(play()) << "crest chosen again did not play";
    w.shoot("19-crest-again", "main");
}

// A box a failed step left up ("Seek failure") is pictured as a failure
// and closed, so that the next task starts from the main window.
void TaskWalk::leaveBox(const std::string& name) {
    if (!walk::placeOf("modal").shown()) return;
    const std::string picture = m_walker->shoot(name, "modal");
    ADD_FAILURE() << "a box was left up: " << picture;
    m_walker->focus(walk::placeOf("modal").window);
    m_walker->key("Return");
    m_walker->waitGone("modal");
}

void TaskWalk::walkTasks() {
    pickCrest();
    if (HasFatalFailure()) return;
    captureTwoSeconds();
    if (HasFatalFailure()) return;
    playItOut();
    pickHeron();
    if (HasFatalFailure()) return;
    captureFromTape();
    leaveBox("after-capture-from-tape");
    editToTape();
    leaveBox("after-edit-to-tape");
    batchCapture();
    // What a person does wrong.
    cancelAtNextTape();
    badTimecodes();
    recordWhileRecording();
    fileDialogCancelled();
    noDeviceWhilePlaying();
    deletedClipDoubleClicked();
    keepBins();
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
    // The workspace written on the way out, as Python's json reads it.
    QFile workspace(QMR::lastWorkspacePath());
    EXPECT_TRUE(workspace.open(QIODevice::ReadOnly)) << workspace.fileName().toStdString();
    QByteArray out, errors;
    EXPECT_TRUE(apptest::runPython(QStringLiteral("import json, sys\n"
                                                  "assert isinstance(json.load(sys.stdin)['0']['workspace'], dict)\n"),
                                   workspace.readAll(), &out, &errors))
        << errors.constData();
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
