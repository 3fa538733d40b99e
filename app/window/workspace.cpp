/*
 * Keeps the main window's layout in a JSON file and puts it back. On the way out, collectWorkspace
 * gathers sizes and flags into a map, and saveWorkspaceFile wraps it under the revision key and
 * writes it. On the way in, readWorkspaceFile reads and unwraps the map, decodeWorkspace turns it
 * into a WorkspaceLayout, and the two place functions apply that to the window and its splitter. A
 * member that is missing or unusable leaves the layout's default, so a damaged entry costs one
 * setting and not the whole layout.
 */
#include "app/window/workspace.h"

#include "app/guiwindows.h"
#include "app/json/json.h"
#include "app/uistrings.h"
#include "system/qovfile.h"
#include "system/qovresult.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <QScreen>
#include <QSplitter>
#include <QWidget>

#include <climits>
#include <cmath>

namespace QMR {

namespace {

// The range of a signed 16-bit coordinate.
constexpr int kCoordinateMinimum = -32768;
constexpr int kCoordinateMaximum = 32767;
constexpr int kLastViewerMode = 2;
const char kWorkspaceMember[] = "workspace";

// The member's integer when it counts: an integer, a finite number or a
// text (converted as the toolkit converts it, 0 when it is not a number),
// within [low, high]. Lists, maps, null, booleans and numbers out of range
// count as absent: the toolkit's conversion of a huge number is undefined.
bool member(const QVariantMap& map, const char* name, int low, int high, int* out) {
    const auto it = map.constFind(QLatin1String(name));
    if (it == map.constEnd()) return false;
    const QVariant& value = it.value();
    qint64 number = 0;
    switch (value.userType()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        number = value.toLongLong();
        break;
    case QMetaType::Double: {
        const double d = value.toDouble();
        if (!std::isfinite(d) || d < double(INT_MIN) || d > double(INT_MAX)) return false;
        number = value.toInt();
        break;
    }
    case QMetaType::QString:
        number = value.toString().toInt();
        break;
    default:
        return false;
    }
    // The text "640" gives 640. The text "abc" gives 0, which is refused for a width, whose low
    // bound is 1, but accepted for x. On refusal the output is untouched, which is how
    // decodeWorkspace keeps its defaults.
    if (number < low || number > high) return false;
    *out = int(number);
    return true;
}

QRect availableVirtualDesktop() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableVirtualGeometry() : QRect();
}

// At most kWorkspaceMaxBytes of a regular file; never waits on a pipe or
// a device.
bool readBounded(const QString& path, QByteArray* bytes, QString* error) {
    QOVFile file;
    if (file.Open(QFile::encodeName(path).constData(), QOVFile::kRead, 0) != QOV_SUCCESS) {
        *error = QString::fromStdString(file.OpenError());
        return false;
    }
    // One byte more than the limit, so that a file of exactly the limit passes and a longer one is
    // noticed without reading the rest of it.
    bytes->resize(kWorkspaceMaxBytes + 1);
    int total = 0;
    while (total < bytes->size()) {
        const uint32_t n = file.Read(bytes->data() + total, uint32_t(bytes->size() - total));
        if (n == 0) break;
        total += int(n);
    }
    file.Close();
    if (total > kWorkspaceMaxBytes) {
        *error = QStringLiteral("larger than %1 bytes").arg(kWorkspaceMaxBytes);
        return false;
    }
    bytes->resize(total);
    return true;
}

}  // namespace

QString lastWorkspacePath() {
    // The three parts are joined as they are, so the folder entry must bring its own trailing
    // separator.
    return uiStrings.value(QStringLiteral("path_to_store_workspaces")) +
           uiStrings.value(QStringLiteral("workspace_last_file")) +
           uiStrings.value(QStringLiteral("workspace_file_ext"));
}

// False means that the text did not parse or held null. Valid JSON without the expected revision
// key or inner map succeeds with an empty workspace, which decodes to the defaults. On failure the
// caller's map is unchanged.
bool workspaceFromJson(const QByteArray& json, QVariantMap* workspace, QString* error) {
    const QVariant value = parseJson(json, error);
    if (!value.isValid()) {
        // The reader gives JSON's null as no value and no error.
        if (error->isEmpty()) *error = QStringLiteral("the file holds null");
        return false;
    }
    const QVariant outer = value.toMap().value(uiStrings.value(QStringLiteral("workspace_file_rev_num")));
    const QVariant inner = outer.userType() == QMetaType::QVariantMap ? outer.toMap().value(kWorkspaceMember)
                                                                      : QVariant();
    *workspace = inner.userType() == QMetaType::QVariantMap ? inner.toMap() : QVariantMap();
    return true;
}

WorkspaceLayout decodeWorkspace(const QVariantMap& workspace) {
    WorkspaceLayout layout;
    member(workspace, "x", kCoordinateMinimum, kCoordinateMaximum, &layout.x);
    member(workspace, "y", kCoordinateMinimum, kCoordinateMaximum, &layout.y);
    member(workspace, "w", 1, INT_MAX, &layout.width);
    member(workspace, "h", 1, INT_MAX, &layout.height);
    if (member(workspace, "viewer_mode", INT_MIN, INT_MAX, &layout.viewerMode)) {
        // A mode of 9 becomes 2 and a mode of -4 becomes 0, unlike the other members, where a
        // value out of range counts as absent.
        layout.viewerMode = qBound(0, layout.viewerMode, kLastViewerMode);
    }
    int prefs = 0;
    // Visible for exactly 1; the call fills prefs before the comparison reads it.
    layout.prefsVisible = member(workspace, "prefs_visible", INT_MIN, INT_MAX, &prefs) && prefs == 1;
    // A pane wider than the window system's coordinates cannot be shown.
    layout.hasBinWidth = member(workspace, "bin_width", 0, kCoordinateMaximum, &layout.binWidth);
    layout.hasViewerWidth = member(workspace, "viewer_width", 0, kCoordinateMaximum, &layout.viewerWidth);
    return layout;
}

// Parts that cannot be told are left out of the map and not written as zero: a null window, a
// negative viewer mode, a splitter with fewer than two panes.
QVariantMap collectWorkspace(const QWidget* window, const QSplitter* splitter, int viewerMode, bool prefsVisible) {
    QVariantMap map;
    if (window) {
        // The position includes the window frame and the size does not, which matches the move and
        // resize calls in placeWorkspaceWindow.
        map.insert(QStringLiteral("x"), window->x());
        map.insert(QStringLiteral("y"), window->y());
        map.insert(QStringLiteral("w"), window->width());
        map.insert(QStringLiteral("h"), window->height());
    }
    if (viewerMode >= 0) map.insert(QStringLiteral("viewer_mode"), viewerMode);
    map.insert(QStringLiteral("logger_visible"), 0);
    map.insert(QStringLiteral("prefs_visible"), prefsVisible ? 1 : 0);
    if (splitter && splitter->sizes().size() > 1) {
        const QList<int> sizes = splitter->sizes();
        map.insert(QStringLiteral("bin_width"), sizes[0]);
        map.insert(QStringLiteral("viewer_width"), sizes[1]);
    }
    return map;
}

bool saveWorkspaceFile(const QString& path, const QVariantMap& workspace) {
    // The save file does not create missing folders itself.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    QVariantMap inner;
    inner.insert(kWorkspaceMember, workspace);
    QVariantMap outer;
    outer.insert(uiStrings.value(QStringLiteral("workspace_file_rev_num")), inner);
    const QByteArray bytes = toJson(outer);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    // The toolkit's commit does not see a write that fails while its buffer
    // is flushed (a full disk): it would put a file cut short in place of
    // the old one. The buffer is flushed and judged here first.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.cancelWriting();
        return false;
    }
    // The new content takes the place of the old file here; until then the old one stays whole.
    return file.commit();
}

bool readWorkspaceFile(const QString& path, QVariantMap* workspace) {
    // A missing file is no error worth a message, as on a first start.
    if (!QFileInfo::exists(path)) return false;
    QByteArray bytes;
    QString error;
    if (!readBounded(path, &bytes, &error) || !workspaceFromJson(bytes, workspace, &error)) {
        qDebug().noquote() << QStringLiteral("Failed to parse workspace file: \"%1\"").arg(error);
        return false;
    }
    return true;
}

// The size is set before the position, because centring and the checks at the end work on the
// window's final geometry.
void placeWorkspaceWindow(QWidget* window, const WorkspaceLayout& layout) {
    if (!window) return;
    QSize size(kDefaultWindowWidth, kDefaultWindowHeight);
    // Width and height count as a pair: with one of them missing, both defaults are used.
    if (layout.width > 0 && layout.height > 0) size = QSize(layout.width, layout.height);
    const QRect desktop = availableVirtualDesktop();
    if (desktop.isValid()) size = size.boundedTo(desktop.size());
    window->resize(size);
    // One negative coordinate is enough to centre the window: x -200 with y 50 is not moved to
    // that place.
    if (layout.x < 0 || layout.y < 0) {
        centerOnDesktop(window);
    } else {
        window->move(layout.x, layout.y);
    }
    // Null when the window's centre lies on no screen; then keepOnDesktop alone corrects the
    // position.
    const QScreen* screen = QGuiApplication::screenAt(window->geometry().center());
    if (screen) centerWidgetIfOutside(screen->availableGeometry(), window);
    keepOnDesktop(window);
}

void placeWorkspaceSplitter(QSplitter* splitter, const WorkspaceLayout& layout) {
    if (!splitter || splitter->count() < 2) return;
    QList<int> sizes = splitter->sizes();
    // A pane without a stored width keeps its present size. The splitter shares out its own total
    // width, so stored widths that do not add up to it act as proportions.
    if (layout.hasBinWidth) sizes[0] = layout.binWidth;
    if (layout.hasViewerWidth) sizes[1] = layout.viewerWidth;
    splitter->setSizes(sizes);
}

}  // namespace QMR
