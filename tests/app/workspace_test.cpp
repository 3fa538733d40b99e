// The workspace file: the bytes a window at a known place writes (read by
// Python's json), a table of hostile files, the window and splitter placed
// from what counts, and a save that runs out of room leaving the old file.
#include "app/json/json.h"
#include "app/window/workspace.h"
#include "tests/app/support/pythonjudge.h"
#include "tests/support/mediaprobe.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSplitter>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Shared by the tests below: collectDebug appends to it while a test runs and SetUp empties it. It
// lives outside the fixture because a Qt message handler is a plain function that gets no pointer
// to the test object. A test that counts lines for one call clears it again just before that call.
QStringList g_debugLines;

// Other severities are dropped, so a warning from Qt itself cannot upset a test that expects one
// line or none. Nothing is passed on to the previous handler.
void collectDebug(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtDebugMsg) g_debugLines.append(message);
}

class Workspace : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // Emptied before the handler goes in, so lines from an earlier test are not counted in
        // this one.
        g_debugLines.clear();
        m_previous = qInstallMessageHandler(collectDebug);
    }
    void TearDown() override { qInstallMessageHandler(m_previous); }

    QString path(const QString& name) const { return m_dir.path() + "/" + name; }
    // True when the file opened and took the full length. The file is closed, and its buffer
    // flushed, when f goes out of scope, so the caller can read the bytes back at once.
    static bool write(const QString& file, const QByteArray& bytes) {
        QFile f(file);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }
    // The marker for a file that does not open differs from the empty result of an empty file, so
    // a failed comparison tells the two apart.
    static QByteArray readAll(const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
    }

    QTemporaryDir m_dir;
    // Null is a value TearDown may pass on: if SetUp stops before the handler is installed,
    // TearDown still runs and null gives Qt's default handler.
    QtMessageHandler m_previous = nullptr;
};

// The members stand in sorted order, the order in which a QVariantMap is walked, with no spaces
// and no newline at the end. The comparison is byte for byte, so a change in the writer's spacing
// fails too.
const char kExample[] = "{\"0\":{\"workspace\":{\"bin_width\":200,\"h\":833,\"logger_visible\":0,\"prefs_visible\":0,"
                        "\"viewer_mode\":1,\"viewer_width\":1000,\"w\":1065,\"x\":100,\"y\":50}}}";

TEST_F(Workspace, AWindowWritesTheExampleBytes) {
    // The window is never shown, so no window manager gets to shift the position or size given
    // here.
    QWidget window;
    window.move(100, 50);
    window.resize(1065, 833);
    QSplitter splitter;
    splitter.addWidget(new QLabel("bin"));
    splitter.addWidget(new QLabel("viewer"));
    // The handle takes its width out of the splitter's. Adding it leaves exactly 1200 for the two
    // panes, so 200 and 1000 fit without being scaled.
    splitter.resize(1200 + splitter.handleWidth(), 100);
    splitter.show();
    splitter.setSizes({200, 1000});
    // Checks the starting point: if the labels or the style had forced other widths, the byte
    // comparison below would fail for a reason that has nothing to do with saving.
    ASSERT_EQ(splitter.sizes(), (QList<int>{200, 1000}));

    const QString file = path("new/folder/lastworkspace.qovw");
    // The arguments 1 and false turn up as viewer_mode 1 and prefs_visible 0. The two widths come
    // from the splitter, and x, y, w and h from the window.
    ASSERT_TRUE(QMR::saveWorkspaceFile(file, QMR::collectWorkspace(&window, &splitter, 1, false)))
        << "the missing folders are made";
    EXPECT_EQ(readAll(file), QByteArray(kExample));

    QByteArray output;
    QByteArray errors;
    // A second JSON reader guards against a writer and reader that agree on the same mistake. The
    // two lengths show that nothing stands beside "0" and "workspace".
    ASSERT_TRUE(apptest::runPython(QStringLiteral("import json, sys\n"
                                                  "tree = json.loads(sys.stdin.buffer.read())\n"
                                                  "w = tree['0']['workspace']\n"
                                                  "print(len(tree), len(tree['0']), sorted(w.items()))\n"),
                                   readAll(file), &output, &errors))
        << errors.toStdString();
    EXPECT_EQ(output.trimmed(), "1 1 [('bin_width', 200), ('h', 833), ('logger_visible', 0), ('prefs_visible', 0), "
                                "('viewer_mode', 1), ('viewer_width', 1000), ('w', 1065), ('x', 100), ('y', 50)]");

    QVariantMap read;
    ASSERT_TRUE(QMR::readWorkspaceFile(file, &read));
    const QMR::WorkspaceLayout layout = QMR::decodeWorkspace(read);
    EXPECT_EQ(layout.x, 100);
    EXPECT_EQ(layout.y, 50);
    EXPECT_EQ(layout.width, 1065);
    EXPECT_EQ(layout.height, 833);
    EXPECT_EQ(layout.viewerMode, 1);
    EXPECT_TRUE(layout.hasBinWidth && layout.hasViewerWidth);
    EXPECT_EQ(layout.binWidth, 200);
    EXPECT_EQ(layout.viewerWidth, 1000);

    // Without a splitter and with viewer mode -1 the members are left out, not written as -1 or 0.
    // A true flag is stored as the number 1.
    const QVariantMap noViewer = QMR::collectWorkspace(&window, nullptr, -1, true);
    EXPECT_FALSE(noViewer.contains("viewer_mode"));
    EXPECT_FALSE(noViewer.contains("bin_width"));
    EXPECT_EQ(noViewer.value("prefs_visible"), 1);
}

// What each member of the inner map gives; -1 for x, y, w and h means it
// did not count, as do false widths.
TEST_F(Workspace, OnlyMembersInRangeCount) {
    struct Row {
        const char* json;
        int x, y, w, h, mode;
        bool prefs;
        int binWidth;  // -1: absent
    };
    // Coordinates and sizes out of range are dropped, not cut: x 32768 gives -1. The viewer mode
    // is cut to 0..2 instead, so 5 gives 2 and -3 gives 0. Fractions are rounded: 12.4 gives 12
    // and 1.6 gives 2. Text is converted, " 480 " to 480 and "abc" to 0, while lists, maps, null
    // and booleans do not count. prefs_visible is true for 1 and false for 2.
    const Row rows[] = {
        {R"({"1":{"workspace":{"x":5,"viewer_mode":1}}})", -1, -1, -1, -1, 0, false, -1},
        {R"({"0":{"workspace":{"viewer_mode":5}}})", -1, -1, -1, -1, 2, false, -1},
        {R"({"0":{"workspace":{"viewer_mode":-3}}})", -1, -1, -1, -1, 0, false, -1},
        {R"({"0":{"workspace":{"w":0,"h":500}}})", -1, -1, -1, 500, 0, false, -1},
        {R"({"0":{"workspace":{"x":32767,"y":-32768}}})", 32767, -32768, -1, -1, 0, false, -1},
        {R"({"0":{"workspace":{"x":32768,"y":-32769}}})", -1, -1, -1, -1, 0, false, -1},
        {R"({"0":{"workspace":{"x":1e300,"y":-1e300,"w":1e20,"h":9223372036854775807}}})", -1, -1, -1, -1, 0, false,
         -1},
        {R"({"0":{"workspace":{"x":"12","y":"abc","w":"640","h":" 480 "}}})", 12, 0, 640, 480, 0, false, -1},
        {R"({"0":{"workspace":{"x":[1],"y":{"a":1},"w":null,"h":true,"viewer_mode":false}}})", -1, -1, -1, -1, 0,
         false, -1},
        {R"({"0":{"workspace":{"x":12.4,"y":7.0,"viewer_mode":1.6}}})", 12, 7, -1, -1, 2, false, -1},
        {R"({"0":{"workspace":{"prefs_visible":1,"bin_width":300,"viewer_width":-5}}})", -1, -1, -1, -1, 0, true, 300},
        {R"({"0":{"workspace":{"prefs_visible":2,"bin_width":40000}}})", -1, -1, -1, -1, 0, false, -1},
        {R"({"0":[1,2]})", -1, -1, -1, -1, 0, false, -1},
        {R"({"0":{"workspace":"text"}})", -1, -1, -1, -1, 0, false, -1},
        {R"([{"0":{"workspace":{"x":5}}}])", -1, -1, -1, -1, 0, false, -1},
    };
    for (const Row& row : rows) {
        const QString file = path("hostile.qovw");
        ASSERT_TRUE(write(file, row.json));
        QVariantMap map;
        // Reading succeeds even for a top-level list or a text where the map should be: the file
        // is one JSON value, and what it lacks is left to decodeWorkspace, which falls back to
        // defaults.
        ASSERT_TRUE(QMR::readWorkspaceFile(file, &map)) << row.json;
        const QMR::WorkspaceLayout l = QMR::decodeWorkspace(map);
        EXPECT_EQ(QList<int>({l.x, l.y, l.width, l.height, l.viewerMode}),
                  QList<int>({row.x, row.y, row.w, row.h, row.mode}))
            << row.json;
        EXPECT_EQ(l.prefsVisible, row.prefs) << row.json;
        // Folds flag and width into one number, with -1 for a width that did not count.
        EXPECT_EQ(l.hasBinWidth ? l.binWidth : -1, row.binWidth) << row.json;
    }
    // The list is not cleared between rows, so this one check covers the whole table: odd values
    // are passed over without a message.
    EXPECT_TRUE(g_debugLines.isEmpty()) << g_debugLines.join('\n').toStdString();
}

TEST_F(Workspace, FilesThatAreNotOneSmallJsonValueAreRefused) {
    const QString folder = path("a-folder.qovw");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString pipe = path("pipe.qovw");
    // Opening a pipe for reading waits until somebody opens it for writing. A reader that did not
    // look at the kind of file first would hang here.
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString big = path("big.qovw");
    QByteArray padded = R"({"0":{"workspace":{"x":5}}})";
    // Spaces after the value are legal JSON, so size alone decides. The value has 27 bytes, and
    // 65509 spaces bring it to 65536; the file written to big has one space more.
    const QByteArray limit = padded + QByteArray(QMR::kWorkspaceMaxBytes - padded.size(), ' ');
    ASSERT_TRUE(write(big, limit + ' '));
    const QString exact = path("exact.qovw");
    ASSERT_TRUE(write(exact, limit));
    const QString trailing = path("trailing.qovw");
    // The first value is complete and valid by itself; it is the second one behind it that makes
    // the file unacceptable.
    ASSERT_TRUE(write(trailing, QByteArray(kExample) + "{}"));
    const QString broken = path("broken.qovw");
    ASSERT_TRUE(write(broken, "{\"0\":"));
    const QString empty = path("empty.qovw");
    ASSERT_TRUE(write(empty, ""));
    const QString null = path("null.qovw");
    // Valid JSON, unlike the three files before it, yet refused with a reason of its own.
    ASSERT_TRUE(write(null, "\nnull\n"));

    struct Row {
        QString file;
        const char* reason;
    };
    const Row refused[] = {{folder, "folder"}, {pipe, "pipe"},  {big, "larger than 65536"},
                           {trailing, "line 1"}, {broken, "line"}, {empty, "line"},
                           {null, "null"}};
    for (const Row& row : refused) {
        g_debugLines.clear();
        QVariantMap map{{"kept", 1}};
        EXPECT_FALSE(QMR::readWorkspaceFile(row.file, &map)) << row.file.toStdString();
        // One refusal gives one line. The assertion is fatal because the next two checks index the
        // first line.
        ASSERT_EQ(g_debugLines.size(), 1) << row.file.toStdString();
        EXPECT_TRUE(g_debugLines[0].startsWith("Failed to parse workspace file: \"")) << g_debugLines[0].toStdString();
        EXPECT_TRUE(g_debugLines[0].contains(row.reason)) << g_debugLines[0].toStdString();
    }
    g_debugLines.clear();
    QVariantMap map;
    // The result is false for a missing file as for a refused one; the debug line is what tells
    // them apart.
    EXPECT_FALSE(QMR::readWorkspaceFile(path("missing.qovw"), &map));
    EXPECT_TRUE(g_debugLines.isEmpty()) << "a missing file is no failure";
    ASSERT_TRUE(QMR::readWorkspaceFile(exact, &map)) << "exactly 64 KiB is read";
    EXPECT_EQ(QMR::decodeWorkspace(map).x, 5);
}

TEST_F(Workspace, TheWindowStaysOnTheDesktop) {
    // The first is the usable area of the primary screen, the second that of the whole virtual
    // desktop. They differ when there are several screens.
    const QRect desktop = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect virtualDesktop = QGuiApplication::primaryScreen()->availableVirtualGeometry();
    struct Row {
        const char* name;
        QMR::WorkspaceLayout layout;
        QSize size;
        QPoint position;  // (-1, -1): centred
    };
    // The later layouts are copies of this one or of each other with a member or two changed, so a
    // change here reaches them too.
    QMR::WorkspaceLayout far;
    far.x = 30000;
    far.y = 30000;
    far.width = 300;
    far.height = 200;
    QMR::WorkspaceLayout placed = far;
    placed.x = 10;
    placed.y = 20;
    QMR::WorkspaceLayout huge = placed;
    huge.width = 100000;
    huge.height = 100000;
    QMR::WorkspaceLayout halfSized = placed;
    // Set by hand to test the placing alone. One unusable dimension is enough to drop both: the
    // row expects the default size although the height is still 200.
    halfSized.width = 0;
    const QSize defaultSize = QSize(QMR::kDefaultWindowWidth, QMR::kDefaultWindowHeight).boundedTo(virtualDesktop.size());
    const Row rows[] = {
        {"defaults", QMR::WorkspaceLayout(), defaultSize, {-1, -1}},
        {"far outside", far, {300, 200}, {-1, -1}},
        {"placed", placed, {300, 200}, {10, 20}},
        {"larger than the desktop", huge, virtualDesktop.size(), {-1, -1}},
        {"w 0", halfSized, defaultSize, {-1, -1}},
    };
    for (const Row& row : rows) {
        QWidget window;
        QMR::placeWorkspaceWindow(&window, row.layout);
        EXPECT_EQ(window.size(), row.size) << row.name;
        if (row.position == QPoint(-1, -1)) {
            // Halving forgives a pixel of rounding in the centre: 958 and 959 both give 479.
            EXPECT_EQ(window.geometry().center().x() / 2, desktop.center().x() / 2) << row.name;
        } else {
            EXPECT_EQ(window.pos(), row.position) << row.name;
        }
        // A window as large as the virtual desktop may not fit within the primary screen's usable
        // area, hence the second condition.
        EXPECT_TRUE(desktop.contains(window.geometry()) || window.size() == virtualDesktop.size()) << row.name;
    }

    QSplitter splitter;
    splitter.addWidget(new QLabel("bin"));
    splitter.addWidget(new QLabel("viewer"));
    splitter.resize(600 + splitter.handleWidth(), 50);
    splitter.show();
    splitter.setSizes({100, 500});
    QMR::WorkspaceLayout widths;
    widths.hasBinWidth = true;
    widths.binWidth = 250;
    // The viewer has no saved width, so its present 500 is used. The splitter scales in
    // proportion: 250 of 750 is a third, and a third of 600 is 200.
    QMR::placeWorkspaceSplitter(&splitter, widths);
    EXPECT_EQ(splitter.sizes(), (QList<int>{200, 400})) << "250 beside the viewer's 500, shared out over 600";
}

// The disk fills while the new file is written: false, and the old file
// as it was, with no temporary file left beside it.
TEST_F(Workspace, ASaveOutOfRoomKeepsTheOldFile) {
    const QString file = path("lastworkspace.qovw");
    const QByteArray old = "{\"0\":{\"workspace\":{}}}";
    ASSERT_TRUE(write(file, old));
    QVariantMap workspace;
    // Twenty members need far more than the 64 bytes allowed below, so the write is sure to be cut
    // short.
    for (int i = 0; i < 20; ++i) workspace.insert(QStringLiteral("member_%1").arg(i), i);
    const int answer = RunWithFileSizeLimit(64, [&] { return QMR::saveWorkspaceFile(file, workspace) ? 1 : 0; });
    EXPECT_EQ(answer, 0) << "a save cut short is not a save";
    EXPECT_EQ(readAll(file), old);
    // The full listing is compared, so a leftover temporary file under any visible name would
    // show.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList({"lastworkspace.qovw"}));

    // The same map with enough room: the failure above was due to the limit and not to the
    // members.
    EXPECT_EQ(RunWithFileSizeLimit(4096, [&] { return QMR::saveWorkspaceFile(file, workspace) ? 1 : 0; }), 1);
    QVariantMap read;
    ASSERT_TRUE(QMR::readWorkspaceFile(file, &read));
    // Saving wraps the map in "0" and "workspace" and reading takes it out again, so what went in
    // comes back unchanged.
    EXPECT_EQ(read, workspace);

    // No folder can be made where a plain file has the name, so the save must fail and say so.
    ASSERT_TRUE(write(path("blocker"), "a file where a folder should be"));
    EXPECT_FALSE(QMR::saveWorkspaceFile(path("blocker/lastworkspace.qovw"), workspace));
}

TEST_F(Workspace, TheLastWorkspaceLivesInTheDataFolder) {
    // The part before this ending depends on the machine and user, so the ending alone is checked.
    EXPECT_TRUE(QMR::lastWorkspacePath().endsWith("/QOV/Merrow/lastworkspace.qovw"))
        << QMR::lastWorkspacePath().toStdString();
}

}  // namespace
