// Every window, dialog and menu of the application as a picture, in the
// theme the walk's main started it in: reached by keys and clicks as a
// person reaches them, each picture its window's size and more than one
// colour, different from the other themes' picture of the same window, and
// the list complete. The pictures go to build/test-output/gui/<theme>/walk/
// for review.
#include "tests/app/whole/walker.h"

#include "tests/support/mediaprobe.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QThread>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

namespace {

using walk::Place;
using walk::placeOf;
using walk::Walker;

const char* const kThemes[] = {"grey", "dark", "slate"};

// The title the main window carries with any card.
const char* const kMainWindowName = " - QOV Merrow";

std::string walkFolder(const std::string& theme) {
    return std::string(MERROW_TEST_OUTPUT_DIR) + "/gui/" + theme + "/walk";
}

// Width, height and colour count of a PNG, as identify reads them.
struct Identified {
    int width = 0;
    int height = 0;
    long colours = 0;
};
Identified identify(const std::string& path) {
    Identified id;
    std::istringstream in(walk::run({"identify", "-format", "%w %h %k", path}));
    in >> id.width >> id.height >> id.colours;
    return id;
}

// The pixels that differ between two PNGs, as compare counts them; -1 when
// compare could not compare them (sizes differ, a file missing).
long differingPixels(const std::string& a, const std::string& b) {
    const CommandResult result = RunCommand({"compare", "-metric", "AE", a, b, "null:"});
    if (result.exitCode != 0 && result.exitCode != 1) return -1;
    try {
        return std::stol(result.err);
    } catch (...) {
        return -1;
    }
}

// The program's home, where the walk puts the files a person would bring.
QString homeFolder() {
    return QString::fromLocal8Bit(qgetenv("HOME"));
}

// A click of a mouse button (1 left, 3 right), count times in a row, as
// xdotool sends it: two make a double-click.
bool clickWith(int x, int y, int button, int count = 1) {
    int code = -1;
    walk::run({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "--repeat",
               std::to_string(count), "--delay", "80", std::to_string(button)},
              &code);
    return code == 0;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The list the batch dialog opens, as the tapes are logged: two clips on
// "A001", one on "A002".
const char kTapeList[] =
    "Heading\nFIELD_DELIM\tTABS\nVIDEO_FORMAT\t1080\nFPS\t29.97\n"
    "Column\nName\tStart\tEnd\tTape\n"
    "Data\n"
    "first\t01:00:10;00\t01:00:12;00\tA001\n"
    "second\t01:00:20;00\t01:00:22;00\tA001\n"
    "third\t02:00:05;00\t02:00:07;00\tA002\n";

// The colour most pixels of the region have: a widget's ground.
QColor groundOf(const QImage& image, const QRect& region) {
    std::map<QRgb, int> counts;
    const QRect inside = region.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) ++counts[image.pixel(x, y)];
    }
    QRgb most = 0;
    int seen = -1;
    for (const auto& [rgb, count] : counts) {
        if (count > seen) most = rgb, seen = count;
    }
    return QColor(most);
}

// How far the region's pixels stray from a colour in lightness, at most:
// text or a glyph on a ground stands out by that much.
int mostContrast(const QImage& image, const QRect& region, const QColor& ground) {
    int most = 0;
    const QRect inside = region.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            most = std::max(most, std::abs(image.pixelColor(x, y).lightness() - ground.lightness()));
        }
    }
    return most;
}

int colourDistance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

extern const std::vector<std::string> kExpected;

class WindowWalk : public testing::Test {
protected:
    void SetUp() override {
        const std::string folder = walkFolder(walk::machine().themeName);
        QDir(QString::fromStdString(folder)).removeRecursively();
        QDir().mkpath(QString::fromStdString(folder));
        m_walker = std::make_unique<Walker>(folder);
    }

    // The main window in front with the keyboard.
    unsigned long front() {
        const Place main = m_walker->waitShown("main");
        if (main.shown()) m_walker->focus(main.window);
        return main.window;
    }

    // The window of the kind `what`, once it shows: in front with the
    // keyboard, its picture, then the keys that close it, and its going
    // waited for unless another of its kind follows at once. False when it
    // did not show.
    bool shootAndClose(const std::string& name, const QString& what, const std::string& closeKeys,
                       bool waitGone = true) {
        const Place shown = m_walker->waitShown(what);
        if (!shown.shown()) return false;
        m_walker->focus(shown.window);
        m_walker->shoot(name, what);
        m_walker->key(closeKeys);
        if (waitGone) m_walker->waitGone(what, shown.window);
        return true;
    }

    // A menu opened by keys, its picture, closed by Escape.
    void menu(const std::string& name, const std::string& keys) {
        m_walker->step(name);
        front();
        m_walker->key(keys);
        shootAndClose(name, "popup", "Escape");
    }

    // A row of a menu chosen by keys: the menu opened, then once it is
    // shown the keys that walk to the row and Return.
    bool menuRow(const std::string& menuKeys, const std::string& rowKeys) {
        front();
        m_walker->key(menuKeys);
        const walk::Place popup = m_walker->waitShown("popup");
        if (!popup.shown()) return false;
        m_walker->focus(popup.window);
        return m_walker->key(rowKeys + " Return");
    }

    // A dialog opened from the main window by keys, or by a menu row when
    // rowKeys is given; its picture; closed by Escape.
    void dialog(const std::string& name, const std::string& keys, const QString& what = "modal",
                const std::string& rowKeys = {}) {
        m_walker->step(name);
        if (rowKeys.empty()) {
            front();
            m_walker->key(keys);
        } else if (!menuRow(keys, rowKeys)) {
            return;
        }
        shootAndClose(name, what, "Escape");
    }

    void TearDown() override;
    void walkAndJudge() {
        walkWindows();
        judgePictures(kExpected);
        judgeLooks();
    }
    void walkWindows();
    void captureBoxes();
    void batchDialogs();
    // A file chosen in the file dialog in front: its path typed into the
    // name field, Return (again, when the field's completion took the first).
    bool typeIntoFileDialog(const std::string& caption, const QString& path);
    // The bin's row (from 0) on the screen, below its header.
    QRect binRow(int row);
    // Waits until the bin's first row differs from its picture before and
    // has settled (an added item is probed after it is listed).
    bool waitRowChanged(const std::string& before);
    // Waits until the video screen shows something brighter than black.
    bool waitCardPicture();
    void judgePictures(const std::vector<std::string>& expected);
    // What a person sees wrong in the pictures: text or icons that do not
    // stand out from their ground, a field drawn where a label belongs.
    void judgeLooks();

    std::unique_ptr<Walker> m_walker;
    // Where the clip-name field beside the mode tabs stood in the main
    // window's picture in capture mode.
    QRect m_clipNameField;
    // Where the bin's first row stood in the picture of its items.
    QRect m_binFirstRow;
};

void WindowWalk::walkWindows() {
    Walker& w = *m_walker;
    w.step("start");
    ASSERT_NE(w.waitWindowNamed(kMainWindowName), 0u);
    ASSERT_TRUE(w.waitShown("main").shown());

    // The splash: start-up replaced it long ago, so the walk shows it again.
    w.step("splash");
    walk::showSplash();
    w.shoot("splash", "splash");
    walk::closeSplash();

    // The three modes, each with the viewer settings shown and hidden.
    const struct {
        const char* name;
        const char* keys;
    } modes[] = {{"capture", "ctrl+1"}, {"playback", "ctrl+2"}, {"edit-to-tape", "ctrl+3"}};
    for (const auto& mode : modes) {
        w.step(std::string("main-") + mode.name);
        front();
        w.key(mode.keys);
        // Capture and edit to tape show the card's input: the picture waits
        // for its first frame, or it shows black or bars by chance.
        if (std::string(mode.name) != "playback") {
            EXPECT_TRUE(waitCardPicture()) << mode.name << ": the card's picture did not reach the screen";
        }
        w.shoot(std::string("main-") + mode.name, "main");
        if (std::string(mode.name) == "capture") {
            const Place main = walk::placeOf("main");
            const Place field = walk::placeOf("lineEditThatActsLikeLabelBright");
            m_clipNameField = field.rect.translated(-main.rect.topLeft());
        }
        w.step(std::string("main-") + mode.name + "-settings-hidden");
        w.key("ctrl+grave");
        w.shoot(std::string("main-") + mode.name + "-settings-hidden", "main");
        w.key("ctrl+grave");
    }

    menu("menu-file", "alt+f");
    menu("menu-view", "alt+v");
    menu("menu-device", "alt+d");
    menu("menu-help", "alt+h");

    // The capture page's menus sit on labels that open them when clicked.
    w.step("capture-menus");
    front();
    w.key("ctrl+1");
    const struct {
        const char* name;
        const char* label;
    } captureMenus[] = {{"capture-file-type-menu", "activeLabel@0"}, {"capture-codec-menu", "activeLabel@1"}};
    for (const auto& captureMenu : captureMenus) {
        w.step(captureMenu.name);
        const Place label = w.waitShown(captureMenu.label);
        if (!label.shown()) continue;
        w.click(label.rect);
        shootAndClose(captureMenu.name, "popup", "Escape");
    }

    // The preferences' four panes, chosen in the list on its left.
    w.step("preferences");
    front();
    w.key("ctrl+comma");
    const Place preferences = w.waitShown("preferences");
    if (preferences.shown()) {
        w.focus(preferences.window);
        const Place list = w.waitShown("preferences>QListWidget");
        if (list.shown()) w.clickAt(list.rect.x() + list.rect.width() / 2, list.rect.y() + 8);
        for (int pane = 1; pane <= 4; ++pane) {
            const std::string name = "preferences-" + std::to_string(pane);
            w.step(name);
            if (pane > 1) w.key("Down");
            w.shoot(name, "preferences");
        }
        w.key("Escape");
        w.waitGone("preferences");
    }

    // About is the last row of the Help menu.
    dialog("about", "alt+h", "about", "Up");

    dialog("open-bin-dialog", "ctrl+o");
    dialog("import-dialog", "ctrl+i");
    // Save Bin As is the fifth row of the File menu, below New Bin, Open
    // Bin, Import and Save Bin.
    dialog("save-bin-as-dialog", "alt+f", "modal", "Down Down Down Down");

    captureBoxes();
    batchDialogs();
}

void WindowWalk::captureBoxes() {
    Walker& w = *m_walker;
    // The clip name the capture page proposes is there already.
    const QString folder = homeFolder() + "/walk-captures";
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(writeFile(folder + "/untitled_01.mov", "a file the walk put here"));

    // Record with no capture folder set: the folder is asked for, and once
    // that is cancelled the box says one must be set.
    w.step("capture-folder-dialog");
    front();
    w.key("ctrl+1");
    const Place record = w.waitShown("recordButton");
    ASSERT_TRUE(record.shown());
    w.click(record.rect);
    ASSERT_NE(w.waitWindowNamed("Select Capture Directory"), 0u);
    // The box follows the dialog at once.
    ASSERT_TRUE(shootAndClose("capture-folder-dialog", "modal", "Escape", false));
    w.step("capture-folder-box");
    ASSERT_NE(w.waitWindowNamed("Capture error"), 0u);
    ASSERT_TRUE(shootAndClose("capture-folder-box", "modal", "Return"));

    // Record again, the folder chosen this time: the clip's file is there.
    w.step("file-already-exists-box");
    front();
    w.click(record.rect);
    ASSERT_TRUE(typeIntoFileDialog("Select Capture Directory", folder));
    ASSERT_NE(w.waitWindowNamed("File Already Exists"), 0u);
    // Cancel, the box's default: nothing is overwritten.
    ASSERT_TRUE(shootAndClose("file-already-exists-box", "modal", "Escape"));
    QFile kept(folder + "/untitled_01.mov");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("a file the walk put here"));
}

void WindowWalk::batchDialogs() {
    Walker& w = *m_walker;
    const QString home = homeFolder();
    // A clip to batch-capture again (the bin offers it for media items)
    // and the tapes' list.
    // Named in Chinese and Japanese: the bin's picture shows the name drawn,
    // not the empty boxes of characters no installed font covers.
    for (const char* language : {"ja", "zh-cn"}) {
        const CommandResult fonts = RunCommand({"fc-list", std::string(":lang=") + language, "family"});
        ASSERT_FALSE(fonts.out.empty()) << "no font covers " << language;
    }
    const QString clip = home + QString::fromUtf8("/walk-片段クリップ.mov");
    const CommandResult made =
        RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=30000/1001",
                    "-frames:v", "10", "-c:v", "prores", "-timecode", "01:00:00;00", clip.toStdString()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const QString list = home + "/tapes.ale";
    ASSERT_TRUE(writeFile(list, kTapeList));

    // The clip imported, chosen, and "Batch Capture..." in its menu.
    w.step("batch-options-dialog");
    std::string before = w.picture("bin-row-before", binRow(0));
    front();
    w.key("ctrl+i");
    ASSERT_TRUE(typeIntoFileDialog("", clip));
    ASSERT_TRUE(waitRowChanged(before));
    const QRect clipRow = binRow(0);
    clickWith(clipRow.x() + 60, clipRow.center().y(), 1);
    clickWith(clipRow.x() + 60, clipRow.center().y(), 3);
    const Place menu = w.waitShown("popup");
    ASSERT_TRUE(menu.shown());
    w.focus(menu.window);
    w.key("Up Return");
    ASSERT_TRUE(shootAndClose("batch-options-dialog", "modal", "Escape"));

    // The list imported (it sorts above the clip) and opened.
    w.step("batch-dialog");
    before = w.picture("bin-row-before", binRow(0));
    front();
    w.key("ctrl+i");
    ASSERT_TRUE(typeIntoFileDialog("", list));
    ASSERT_TRUE(waitRowChanged(before));
    w.shoot("main-bin-items", "main");
    m_binFirstRow = binRow(0).translated(-placeOf("main").rect.topLeft());
    const QRect listRow = binRow(0);
    clickWith(listRow.x() + 60, listRow.center().y(), 1, 2);
    ASSERT_TRUE(shootAndClose("batch-dialog", "batchcapture", "Escape"));
}

bool WindowWalk::typeIntoFileDialog(const std::string& caption, const QString& path) {
    Walker& w = *m_walker;
    if (!caption.empty() && w.waitWindowNamed(caption) == 0) return false;
    const Place dialog = w.waitShown("modal");
    if (!dialog.shown()) return false;
    w.focus(dialog.window);
    // xdotool types a character the keyboard map lacks by mapping it to a
    // spare key first, and the program can read the press after the map has
    // moved on: such characters go one at a time, and what the field reads
    // is looked at and typed again where a character was lost, as a person
    // would.
    const auto typed = [] {
        auto text = std::make_shared<QString>();
        walk::onGuiThread([text] {
            if (const auto* edit = qobject_cast<const QLineEdit*>(QApplication::focusWidget())) *text = edit->text();
        });
        return *text;
    };
    for (int attempt = 0; attempt < 5; ++attempt) {
        w.key("ctrl+a");
        QString run;
        const auto typeRun = [&] {
            if (run.isEmpty()) return;
            w.type(run.toStdString(), run.back().unicode() < 0x80 ? 20 : 300);
            run.clear();
        };
        for (const QChar c : path) {
            if (!run.isEmpty() && ((run.back().unicode() < 0x80) != (c.unicode() < 0x80) || c.unicode() >= 0x80)) typeRun();
            run += c;
        }
        typeRun();
        // xdotool returns once the keys are sent, not once the program has
        // read them: judge the field only when it has stopped changing, or
        // the next attempt types into the last one's tail.
        QString seen = typed();
        for (int still = 0, polls = 0; still < 3 && polls < 50; ++polls) {
            QThread::msleep(100);
            const QString now = typed();
            still = now == seen ? still + 1 : 0;
            seen = now;
        }
        if (seen == path) break;
        if (attempt == 4) {
            ADD_FAILURE() << "the file dialog's field read \"" << seen.toStdString() << "\" after five attempts to type \""
                          << path.toStdString() << "\"";
            return false;
        }
    }
    w.key("Return");
    for (int i = 0; i < 40 && placeOf("modal").window == dialog.window; ++i) {
        if (i == 20) w.key("Return");
        QThread::msleep(100);
    }
    return placeOf("modal").window != dialog.window;
}

QRect WindowWalk::binRow(int row) {
    const Place header = m_walker->waitShown("browser>QovBrowserHeaderView");
    if (!header.shown()) return {};
    // Rows as tall as the bin draws them under the walk's fixed resolution.
    constexpr int kRowHeight = 18;
    return QRect(header.rect.x(), header.rect.bottom() + 1 + row * kRowHeight, header.rect.width(), kRowHeight);
}

bool WindowWalk::waitRowChanged(const std::string& before) {
    Walker& w = *m_walker;
    const QRect row = binRow(0);
    const std::string previous = w.folder() + "/bin-row-previous.png";
    bool settled = false;
    for (int take = 0; take < 100 && !settled; ++take) {
        QThread::msleep(150);
        const std::string now = w.picture("bin-row", row);
        if (now.empty()) continue;
        settled = differingPixels(now, before) > 0 && differingPixels(now, previous) == 0;
        std::rename(now.c_str(), previous.c_str());
    }
    std::remove(previous.c_str());
    std::remove(before.c_str());
    if (!settled) w.screenOnFailure("the bin's first row did not change");
    return settled;
}

bool WindowWalk::waitCardPicture() {
    Walker& w = *m_walker;
    const Place screen = w.waitShown("main>QmrVideoScreen");
    if (!screen.shown()) return false;
    for (int take = 0; take < 50; ++take) {
        const std::string path = w.picture("video-screen", screen.rect);
        const QImage image(QString::fromStdString(path));
        std::remove(path.c_str());
        bool lit = false;
        for (int y = 0; y < image.height() && !lit; y += 4) {
            for (int x = 0; x < image.width() && !lit; x += 4) lit = qGray(image.pixel(x, y)) > 64;
        }
        if (lit) return true;
        QThread::msleep(100);
    }
    return false;
}

void WindowWalk::judgePictures(const std::vector<std::string>& expected) {
    const std::string theme = walk::machine().themeName;
    const std::set<std::string> taken(m_walker->pictures().begin(), m_walker->pictures().end());
    for (const std::string& name : expected) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(taken.count(name)) << "no picture";
        if (!taken.count(name)) continue;
        const std::string path = walkFolder(theme) + "/" + name + ".png";
        const Identified id = identify(path);
        const QSize size = m_walker->sizeOf(name);
        EXPECT_EQ(id.width, size.width());
        EXPECT_EQ(id.height, size.height());
        EXPECT_GT(id.colours, 1) << "one colour: " << path;
        // Another theme's picture of the same window, where that theme was
        // walked already, draws it differently; the splash is start-up's
        // own image in every theme.
        if (name == "splash") continue;
        for (const char* other : kThemes) {
            if (theme == other) continue;
            const std::string otherPath = walkFolder(other) + "/" + name + ".png";
            if (!QFile::exists(QString::fromStdString(otherPath))) continue;
            EXPECT_NE(differingPixels(path, otherPath), 0) << path << " is " << otherPath;
        }
    }
}

void WindowWalk::judgeLooks() {
    const std::string folder = m_walker->folder();
    const QImage capture(QString::fromStdString(folder + "/main-capture.png"));
    ASSERT_FALSE(capture.isNull());
    // The window's own ground: its left edge, beside the bin's panel.
    const QColor ground = groundOf(capture, QRect(1, 40, 5, capture.height() - 60));

    // The menu bar stands on the window's ground, its titles readable.
    const QRect menuBar(0, 2, capture.width(), 16);
    const QColor bar = groundOf(capture, menuBar);
    EXPECT_LT(std::abs(bar.lightness() - ground.lightness()), 40)
        << "menu bar " << bar.name().toStdString() << " on a window of " << ground.name().toStdString();
    EXPECT_GT(mostContrast(capture, menuBar, bar), 90) << "menu titles on the menu bar";

    // The clip-name field reads as a label: inside it, the ground just
    // left of it (its text is right-aligned and there is none yet).
    ASSERT_FALSE(m_clipNameField.isEmpty());
    const QRect inside = m_clipNameField.adjusted(4, 4, -4, -4);
    const QColor field = groundOf(capture, inside);
    const QColor beside = capture.pixelColor(m_clipNameField.left() - 3, m_clipNameField.center().y());
    EXPECT_LT(colourDistance(field, beside), 24)
        << "clip-name field " << field.name().toStdString() << " beside " << beside.name().toStdString();

    // The bin's item icons stand out from the list they are drawn on: the
    // list's icon at the first row's left (the clip below it is selected,
    // chosen for the options) against the row's empty right end.
    const QImage items(QString::fromStdString(folder + "/main-bin-items.png"));
    ASSERT_FALSE(items.isNull());
    ASSERT_FALSE(m_binFirstRow.isEmpty());
    const QRect& line = m_binFirstRow;
    const QColor rowGround = items.pixelColor(line.right() - 4, line.center().y());
    // The icon stands right of the tree's branch lines. (Slate's light
    // glyphs on grey's white list stayed under 50.)
    EXPECT_GT(mostContrast(items, QRect(line.x() + 26, line.y() + 2, 14, line.height() - 4), rowGround), 100)
        << "the icon of the bin's first row";
}

const std::vector<std::string> kExpected = {
    "splash", "main-capture", "main-capture-settings-hidden", "main-playback", "main-playback-settings-hidden",
    "main-edit-to-tape", "main-edit-to-tape-settings-hidden", "menu-file", "menu-view", "menu-device", "menu-help",
    "capture-file-type-menu", "capture-codec-menu", "preferences-1", "preferences-2", "preferences-3",
    "preferences-4", "about", "open-bin-dialog", "import-dialog", "save-bin-as-dialog", "capture-folder-dialog",
    "capture-folder-box", "file-already-exists-box", "batch-options-dialog", "main-bin-items", "batch-dialog"};

void WindowWalk::TearDown() {
    // File > Exit, its last row, as a person leaves; a bin with items and
    // no file of its own is saved first, in the file dialog that asks.
    m_walker->step("exit");
    menuRow("alt+f", "Up");
    for (int wait = 0; wait < 100; ++wait) {
        if (walk::run({"xdotool", "search", "--onlyvisible", "--name", kMainWindowName}).empty()) break;
        if (!walk::run({"xdotool", "search", "--onlyvisible", "--name", "Save Bin File"}).empty()) {
            typeIntoFileDialog("Save Bin File", homeFolder() + "/walk.mwbin");
            break;
        }
        QThread::msleep(100);
    }
    walk::machine().exited = m_walker->waitWindowGone(kMainWindowName);
}

// The main started the application in the theme the test's name names.
TEST_F(WindowWalk, Grey) { walkAndJudge(); }
TEST_F(WindowWalk, Dark) { walkAndJudge(); }
TEST_F(WindowWalk, Slate) { walkAndJudge(); }

}  // namespace
