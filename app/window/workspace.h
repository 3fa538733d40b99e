// The workspace file: the main window's position and size, the viewer mode,
// the preferences window's visibility and the widths of the bin and viewer
// panes, kept as JSON between runs ({"0":{"workspace":{...}}}). The file
// comes from disk and may hold anything: only a regular file of at most
// 64 KiB is read, and each member counts only within its range.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

class QSplitter;
class QWidget;

namespace QMR {

constexpr int kWorkspaceMaxBytes = 64 * 1024;
constexpr int kDefaultWindowWidth = 1065;
constexpr int kDefaultWindowHeight = 833;

// The workspace as the window takes it: the inner map's members, each at
// its default when absent or out of range.
struct WorkspaceLayout {
    int x = -1;  // frame position; negative: centred
    int y = -1;
    int width = -1;  // client size; not above 0: the default size
    int height = -1;
    int viewerMode = 0;  // 0 capture, 1 playback, 2 output
    bool prefsVisible = false;
    bool hasBinWidth = false;
    int binWidth = 0;
    bool hasViewerWidth = false;
    int viewerWidth = 0;
};

// The last workspace: the data folder of the dictionary, "lastworkspace"
// and the workspace extension.
QString lastWorkspacePath();

// The inner "workspace" map of a file's bytes; an outer member or
// "workspace" that is not a map gives an empty one. False, with the
// reader's error, for bytes that are not one JSON value.
bool workspaceFromJson(const QByteArray& json, QVariantMap* workspace, QString* error);

// The members that count, converted; "w" and "h" are not yet fitted to
// the desktop.
WorkspaceLayout decodeWorkspace(const QVariantMap& workspace);

// The inner map of a window: its frame position and client size, the
// viewer mode when there is a viewer (mode -1 when not), "logger_visible"
// 0, "prefs_visible", and the splitter's two sizes when it has more than one.
QVariantMap collectWorkspace(const QWidget* window, const QSplitter* splitter, int viewerMode, bool prefsVisible);

// Writes {"0":{"workspace": map}} through a temporary file that replaces
// the old one only when every byte was written; makes the folder first.
// False leaves any old file as it was.
bool saveWorkspaceFile(const QString& path, const QVariantMap& workspace);

// The inner map of the file. False at once for a path that does not
// exist; false with the debug line "Failed to parse workspace file: ..."
// for anything but a regular file of at most 64 KiB holding one JSON value.
bool readWorkspaceFile(const QString& path, QVariantMap* workspace);

// Sizes the window (the default size when none counts, never larger than
// the available desktop) and places it (centred when no position counts),
// then keeps it on the available desktop.
void placeWorkspaceWindow(QWidget* window, const WorkspaceLayout& layout);

// The pane widths that the layout holds, over the splitter's own.
void placeWorkspaceSplitter(QSplitter* splitter, const WorkspaceLayout& layout);

}  // namespace QMR
