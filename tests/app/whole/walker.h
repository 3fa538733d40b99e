// What the walk does as a person at the screen: keys and clicks through
// xdotool (XTEST), pictures through ImageMagick, windows found by name. To
// aim it asks the GUI thread where a widget is on the screen, as a person
// looks before clicking; it never calls into the application otherwise.
// Runs on the walk's own thread, never the GUI thread.
#pragma once

#include "tests/app/whole/screenplace.h"
#include "tests/app/whole/walkprogram.h"

#include <QRect>
#include <QSize>
#include <QString>

#include <map>
#include <string>
#include <vector>

namespace walk {

// Shows a splash screen as start-up shows it (its image and first
// message), which start-up itself replaces within a fraction of a second;
// closeSplash() takes it away.
void showSplash();
void closeSplash();

class Walker {
public:
    // Pictures go to folder; a step that times out leaves the whole screen
    // there as "timeout-<step>.png".
    explicit Walker(std::string folder);

    // The step now being taken, for the picture of a time-out.
    void step(const std::string& name) { m_step = name; }

    // Waits until placeOf(what) is shown (timeoutMs); on a time-out, the
    // whole screen is saved and the place is empty.
    Place waitShown(const QString& what, int timeoutMs = 20000);
    // Waits until placeOf(what) is no longer shown, and the X server no
    // longer shows its window (window: the one it had when it was last
    // seen shown, when that was before this call).
    bool waitGone(const QString& what, unsigned long window = 0, int timeoutMs = 20000);
    // Waits until no visible window's name matches the pattern.
    bool waitWindowGone(const std::string& pattern, int timeoutMs = 30000);
    // Waits for a visible window whose name matches the pattern (xdotool's
    // search --sync), answering its X window id; 0 on a time-out.
    unsigned long waitWindowNamed(const std::string& pattern, int timeoutMs = 30000);

    // Input focus to the X window (xdotool windowfocus --sync).
    bool focus(unsigned long window);
    // Keys as xdotool names them ("ctrl+1", "Escape"), separated by blanks,
    // to the focused window.
    bool key(const std::string& keys);
    // delayMs between keys: a field whose completer pops up while typing
    // wants more time than plain text.
    bool type(const std::string& text, int delayMs = 20);
    // A left click at the rectangle's centre, or at an offset from its
    // top-left corner.
    bool click(const QRect& rect);
    bool clickAt(int x, int y);
    bool doubleClick(const QRect& rect);

    // The rectangle of the screen as "<name>.png" in the folder; the file's
    // path, empty when ImageMagick failed.
    std::string picture(const std::string& name, const QRect& rect);
    // The picture of placeOf(what) once its paint has settled: two takes in
    // a row the same (live video never settles: the last take after
    // settleMs). The file's path; empty, after a failure, when it is not
    // shown.
    std::string shoot(const std::string& name, const QString& what, int settleMs = 3000);
    // The whole screen, for a step that failed.
    void screenOnFailure(const std::string& why);

    const std::string& folder() const { return m_folder; }
    const std::vector<std::string>& pictures() const { return m_pictures; }
    // The size of the window a picture was taken of.
    QSize sizeOf(const std::string& name) const {
        const auto it = m_sizes.find(name);
        return it == m_sizes.end() ? QSize() : it->second;
    }

private:
    std::string m_folder;
    std::string m_step = "start";
    std::vector<std::string> m_pictures;
    std::map<std::string, QSize> m_sizes;
};

// The output of a program run to its end with no shell; exit code in
// *exitCode when given.
std::string run(const std::vector<std::string>& argv, int* exitCode = nullptr);

}  // namespace walk
