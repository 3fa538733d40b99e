// Every window, dialog and menu of the application as a picture, in the
// theme the walk's main started it in: reached by keys and clicks as a
// person reaches them, each picture its window's size and more than one
// colour, different from the other themes' picture of the same window, and
// the list complete. The pictures go to build/test-output/gui/<theme>/walk/
// for review.
#include "tests/app/whole/walker.h"

#include "tests/support/mediaprobe.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <set>
#include <sstream>
#include <string>

namespace {

using walk::Place;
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

    // A menu opened by keys, its picture, closed by Escape.
    void menu(const std::string& name, const std::string& keys) {
        m_walker->step(name);
        front();
        m_walker->key(keys);
        m_walker->shoot(name, "popup");
        m_walker->key("Escape");
        m_walker->waitGone("popup");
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
        const Place shown = m_walker->waitShown(what);
        if (!shown.shown()) return;
        m_walker->focus(shown.window);
        m_walker->shoot(name, what);
        m_walker->key("Escape");
        m_walker->waitGone(what);
    }

    void TearDown() override;
    void walkAndJudge() {
        walkWindows();
        judgePictures(kExpected);
    }
    void walkWindows();
    void judgePictures(const std::vector<std::string>& expected);

    std::unique_ptr<Walker> m_walker;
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
        w.shoot(std::string("main-") + mode.name, "main");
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
        w.shoot(captureMenu.name, "popup");
        w.key("Escape");
        w.waitGone("popup");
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

const std::vector<std::string> kExpected = {
    "splash", "main-capture", "main-capture-settings-hidden", "main-playback", "main-playback-settings-hidden",
    "main-edit-to-tape", "main-edit-to-tape-settings-hidden", "menu-file", "menu-view", "menu-device", "menu-help",
    "capture-file-type-menu", "capture-codec-menu", "preferences-1", "preferences-2", "preferences-3",
    "preferences-4", "about", "open-bin-dialog", "import-dialog", "save-bin-as-dialog"};

void WindowWalk::TearDown() {
    // File > Exit, its last row, as a person leaves.
    m_walker->step("exit");
    menuRow("alt+f", "Up");
    walk::machine().exited = m_walker->waitWindowGone(kMainWindowName);
}

// The main started the application in the theme the test's name names.
TEST_F(WindowWalk, Grey) { walkAndJudge(); }
TEST_F(WindowWalk, Dark) { walkAndJudge(); }
TEST_F(WindowWalk, Slate) { walkAndJudge(); }

}  // namespace
