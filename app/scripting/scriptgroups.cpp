/*
 * Turns a parsed scripting command into calls on a QmrScriptTarget and hands back the reply body.
 * runScriptCommand picks the handler by group name from one table, the handler looks the method up
 * in its group's table, and runMethod checks the parameter and calls the row's function. No state
 * is kept here: what a command reads or changes lives in the target and its windows, and the
 * tables are constant. The handlers decide what happens without a viewer or a preferences dialog
 * before the row's function runs. An empty reply means there is nothing to return, which is also
 * how an unknown name ends, while refusals with a reason go through replyError.
 */
#include "app/scripting/scriptgroups.h"

#include "app/editinfo.h"
#include "app/guipaths.h"
#include "app/guiwindows.h"
#include "app/scripting/scriptreplies.h"
#include "app/scripting/scripttarget.h"
#include "system/qovtime.h"

#include <QAction>
#include <QStringList>
#include <QWidget>

#include <algorithm>

namespace QMR {

namespace {

// One method of a group: what it does with the parameter and what it
// answers.
using MethodRun = QByteArray (*)(QmrScriptTarget& target, const QString& parameter);
struct ScriptMethod {
    // Compared with the request's method character for character, so "Size" does not find "size".
    const char* name;
    // Does nothing without a parameter.
    bool needsParameter;
    // A plain function pointer: the lambdas in the tables convert to it only because they capture
    // nothing, so whatever a row needs must come from target or parameter.
    MethodRun run;
};

// N is deduced from the array itself, so a row added to a table is searched without a count to
// update. The pointer returned points into that table, which lives as long as the program.
template <size_t N>
const ScriptMethod* findMethod(const ScriptMethod (&methods)[N], const QString& method) {
    for (const ScriptMethod& entry : methods) {
        if (method == QLatin1String(entry.name)) return &entry;
    }
    return nullptr;
}

// Accepts findMethod's null, so the handlers can pass a lookup straight in and an unknown method
// ends here with an empty reply. The parameter check sits here too, which lets rows marked
// needsParameter rely on a non-empty text.
QByteArray runMethod(const ScriptMethod* entry, QmrScriptTarget& target, const QString& parameter) {
    if (!entry || (entry->needsParameter && parameter.isEmpty())) return QByteArray();
    return entry->run(target, parameter);
}

// "<a><separator><b>" in exactly two parts, each read as a decimal integer
// (0 when it is not one).
bool splitPair(const QString& text, QChar separator, int* first, int* second) {
    const QStringList parts = text.split(separator);
    // "800x600" gives 800 and 600, and "800x" still has two parts and gives 800 and 0. "800" or
    // "1x2x3" is refused, and the outputs are then left untouched.
    if (parts.size() != 2) return false;
    *first = parts[0].toInt();
    *second = parts[1].toInt();
    return true;
}

// What the main window and the preferences dialog share.
void resizeWindow(QWidget* window, const QString& parameter) {
    int width = 0;
    int height = 0;
    if (!window || !splitPair(parameter, QLatin1Char('x'), &width, &height)) return;
    // The numbers are not range-checked before this: limitScriptWindowSize raises a zero or
    // negative side to the window's minimum and cuts an oversized one.
    window->resize(limitScriptWindowSize(window, QSize(width, height)));
}

void moveWindow(QWidget* window, const QString& parameter) {
    int x = 0;
    int y = 0;
    if (!window || !splitPair(parameter, QLatin1Char(','), &x, &y)) return;
    // Negative coordinates are accepted, as in "-50,20". The move comes first because
    // keepOnDesktop is given only the window and so has to work from the position it already has.
    window->move(x, y);
    keepOnDesktop(window);
}

QByteArray windowSize(QWidget* window) {
    // A missing window gives an empty reply rather than a size of zero, so the two cases stay
    // distinct.
    return window ? replySize(window->size()) : QByteArray();
}

QByteArray windowPosition(QWidget* window) {
    return window ? replyPosition(window->pos()) : QByteArray();
}

const ScriptMethod appMethods[] = {
    {"set_size", true,
     [](QmrScriptTarget& target, const QString& parameter) {
         resizeWindow(target.scriptWindow(), parameter);
         return QByteArray();
     }},
    {"set_position", true,
     [](QmrScriptTarget& target, const QString& parameter) {
         moveWindow(target.scriptWindow(), parameter);
         return QByteArray();
     }},
    {"set_device_index", true,
     [](QmrScriptTarget& target, const QString& parameter) {
         const int index = parameter.toInt();
         // With two devices, -1, 0 and 1 pass and 2 is dropped without an error. With no device,
         // only -1 passes.
         if (index < -1 || index >= target.deviceCount()) return QByteArray();
         // The selection goes through the same kind of QAction a menu would supply, with the index
         // in its data. The action is a local that dies when this function returns, so
         // selectDeviceAction must not keep the pointer.
         QAction action(target.deviceDisplayName(index), nullptr);
         action.setData(index);
         target.selectDeviceAction(&action);
         return QByteArray();
     }},
    {"size", false, [](QmrScriptTarget& target, const QString&) { return windowSize(target.scriptWindow()); }},
    {"position", false,
     [](QmrScriptTarget& target, const QString&) { return windowPosition(target.scriptWindow()); }},
    {"device_index", false, [](QmrScriptTarget& target, const QString&) { return replyInt(target.deviceIndex()); }},
    // As the close button: the window saves the workspace and the bin, and
    // the program ends once this command has answered.
    {"quit", false,
     [](QmrScriptTarget& target, const QString&) {
         target.closeUnattended();
         return QByteArray();
     }},
};

// A path that holds a NUL names no file: the file calls read a path only
// up to its NUL, so it would stand for another file.
bool namesNoFile(const QString& path) {
    return path.contains(QChar(0));
}

QByteArray cannotOpen(const QString& path) {
    return replyError(QStringLiteral("cannot open %1").arg(path));
}

const ScriptMethod binMethods[] = {
    {"add_files", true,
     [](QmrScriptTarget& target, const QString& parameter) {
         QStringList paths;
         // The split comes before the decoding, so "a?b.mov<=>c.mov" gives "a/b.mov" and "c.mov".
         // Empty parts are skipped, and a parameter made only of separators adds nothing.
         for (const QString& path : parameter.split(QStringLiteral("<=>"), Qt::SkipEmptyParts)) {
             paths << decodeScriptPath(path);
             // Returns before addItemsWithPaths is reached, so one bad path refuses the whole list
             // and none of its files is added.
             if (namesNoFile(paths.last())) return cannotOpen(paths.last());
         }
         if (!paths.isEmpty()) target.addItemsWithPaths(paths);
         return QByteArray();
     }},
    {"files", false, [](QmrScriptTarget& target, const QString&) { return replyStringList(target.filePaths()); }},
    {"set_visible", true,
     [](QmrScriptTarget& target, const QString& parameter) {
         target.setBinVisible(parseScriptBool(parameter));
         return QByteArray();
     }},
    {"visible", false, [](QmrScriptTarget& target, const QString&) { return replyBool(target.binVisible()); }},
};

// Opens the named clip; the reason when it did not open.
QByteArray openClip(QmrScriptTarget& target, const QString& parameter) {
    const QString path = decodeScriptPath(parameter);
    // The NUL test has to stay on the left: it keeps such a path from reaching openClipFile. Both
    // failures give the same reply, with the decoded path in it.
    if (namesNoFile(path) || !target.openClipFile(path)) return cannotOpen(path);
    return QByteArray();
}

// A mode name that set_mode accepts. Two names lead to Output; the mode query answers with
// "edit_to_tape" for it, so a script that sets "output" reads back the other name.
struct ModeName {
    const char* name;
    QmrViewerMode mode;
};
const ModeName modeNames[] = {
    {"capture", QmrViewerMode::Capture},
    {"playback", QmrViewerMode::Playback},
    {"edit_to_tape", QmrViewerMode::Output},
    {"output", QmrViewerMode::Output},
};

// The viewer's effects; each needs a viewer.
const ScriptMethod viewerEffects[] = {
    {"load_file", true, openClip},
    // The clip is given a moment to settle on the card before it plays.
    {"play_file", true,
     [](QmrScriptTarget& target, const QString& parameter) {
         // An empty reply from openClip is its success value. Anything else is the reason and goes
         // back to the script without playing, so whatever was loaded before is not started by
         // mistake.
         const QByteArray refused = openClip(target, parameter);
         if (!refused.isEmpty()) return refused;
         // 100000 microseconds is a tenth of a second, during which the GUI thread is blocked and
         // handles no events.
         QOVTime::SleepMicroseconds(100000);
         target.play();
         return QByteArray();
     }},
    {"play", false,
     [](QmrScriptTarget& target, const QString&) {
         target.play();
         return QByteArray();
     }},
    {"stop", false,
     [](QmrScriptTarget& target, const QString&) {
         target.stop(QString());
         return QByteArray();
     }},
    {"pause", false,
     [](QmrScriptTarget& target, const QString&) {
         target.pause();
         return QByteArray();
     }},
    {"goto_in_point", false,
     [](QmrScriptTarget& target, const QString&) {
         target.gotoInPoint();
         return QByteArray();
     }},
    {"goto_out_point", false,
     [](QmrScriptTarget& target, const QString&) {
         target.gotoOutPoint();
         return QByteArray();
     }},
    {"goto_frame", true,
     [](QmrScriptTarget& target, const QString& parameter) {
         target.gotoFrame(parameter.toInt());
         return QByteArray();
     }},
    {"set_mode", true,
     [](QmrScriptTarget& target, const QString& parameter) {
         // The names in the table are distinct, so at most one row matches even though the loop
         // runs on. An unknown name changes nothing and gets the same empty reply.
         for (const ModeName& mode : modeNames) {
             if (parameter == QLatin1String(mode.name)) target.viewerModeSegmentChanged(QMR::viewerModeIndex(mode.mode));
         }
         return QByteArray();
     }},
    {"set_settings_visible", true,
     [](QmrScriptTarget& target, const QString& parameter) {
         target.setViewerSettingsVisible(parseScriptBool(parameter));
         return QByteArray();
     }},
};

// The viewer's queries; without a viewer they answer its absence.
const ScriptMethod viewerQueries[] = {
    {"loaded_file", false,
     [](QmrScriptTarget& target, const QString&) {
         // The viewer queries run before the handler's viewer check, so each of them tests
         // hasViewer itself before asking the viewer for anything. A new query needs the same
         // test.
         return replyString(target.hasViewer() ? target.loadedFile() : QString());
     }},
    {"frames", false,
     [](QmrScriptTarget& target, const QString&) { return replyInt(target.hasViewer() ? target.frames() : 0); }},
    {"mode", false,
     [](QmrScriptTarget& target, const QString&) {
         if (!target.hasViewer()) return replyString(QString());
         switch (target.mode()) {
             case QmrViewerMode::Playback:
                 return replyString(QStringLiteral("playback"));
             case QmrViewerMode::Output:
                 return replyString(QStringLiteral("edit_to_tape"));
             default:
                 return replyString(QStringLiteral("capture"));
         }
     }},
    {"settings_visible", false,
     [](QmrScriptTarget& target, const QString&) {
         return replyBool(target.hasViewer() && target.viewerSettingsVisible());
     }},
};

const ScriptMethod prefsMethods[] = {
    {"set_size", true,
     [](QmrScriptTarget& target, const QString& parameter) {
         resizeWindow(target.preferencesDialog(), parameter);
         return QByteArray();
     }},
    {"set_position", true,
     [](QmrScriptTarget& target, const QString& parameter) {
         moveWindow(target.preferencesDialog(), parameter);
         return QByteArray();
     }},
    {"set_visible", true,
     [](QmrScriptTarget& target, const QString& parameter) {
         if (QWidget* dialog = target.preferencesDialog()) dialog->setVisible(parseScriptBool(parameter));
         return QByteArray();
     }},
    {"size", false, [](QmrScriptTarget& target, const QString&) { return windowSize(target.preferencesDialog()); }},
    {"position", false,
     [](QmrScriptTarget& target, const QString&) { return windowPosition(target.preferencesDialog()); }},
    {"visible", false,
     [](QmrScriptTarget& target, const QString&) {
         QWidget* dialog = target.preferencesDialog();
         return dialog ? replyBool(dialog->isVisible()) : QByteArray();
     }},
};

// Capture needs the viewer in capture mode: the mode control is switched
// as a click on its first segment would. Empty once the viewer is in
// capture mode; else why it is not (no card, or one that cannot capture),
// as the window would say it.
QString switchToCapture(QmrScriptTarget& target) {
    // Whether the switch worked is judged by reading the mode again, not by the call, since the
    // target may decline. Nothing is switched when the viewer is in capture mode already.
    if (target.mode() != QmrViewerMode::Capture) target.setCurrentModeSegment(QMR::viewerModeIndex(QmrViewerMode::Capture));
    if (target.mode() == QmrViewerMode::Capture) return QString();
    const QString refused = target.modeRefusal(QmrViewerMode::Capture);
    // Makes sure a failed switch returns a non-empty text, because callers take an empty one as
    // success.
    return refused.isEmpty() ? QStringLiteral("the viewer did not switch to capture mode") : refused;
}

const ScriptMethod captureMethods[] = {
    // A name, never a path: one the capture could not write under (a
    // separator, "..", a control character, too long) is refused before
    // anything changes, so the next capture cannot land elsewhere.
    {"set_file_name", false,
     [](QmrScriptTarget& target, const QString& parameter) {
         const QString name = decodeScriptPath(parameter);
         if (!name.isEmpty()) {
             // The check sees the decoded name, so "a?b" is tested as "a/b" and refused for its
             // separator.
             const QString problem = fileNameProblem(name);
             if (!problem.isEmpty()) return replyError(problem);
         }
         // The name is the capture page's, which keeps it in any mode.
         switchToCapture(target);
         // An empty name is allowed, which is why the row does not ask for a parameter: the
         // command then only switches to capture mode.
         if (name.isEmpty()) return QByteArray();
         const QString refused = target.setCaptureFileName(QStringLiteral("file_name"), name);
         return refused.isEmpty() ? QByteArray() : replyError(refused);
     }},
    {"start_record", false,
     [](QmrScriptTarget& target, const QString&) {
         const QString refused = switchToCapture(target);
         if (!refused.isEmpty()) return replyError(refused);
         // Reached only with the viewer in capture mode; otherwise the reason has already gone
         // back and no recording starts.
         target.crashRecord();
         return QByteArray();
     }},
    {"stop_record", false,
     [](QmrScriptTarget& target, const QString&) {
         // The same call as the viewer group's stop. The mode is left as it is, unlike in the
         // other two capture methods.
         target.stop(QString());
         return QByteArray();
     }},
};

using GroupRun = QByteArray (*)(QmrScriptTarget& target, const QString& method, const QString& parameter);
struct ScriptGroup {
    const char* name;
    GroupRun run;
};
// The handlers are defined further down but declared in the header, which is what lets this table
// name them. A new group needs a row here to be reachable.
const ScriptGroup groups[] = {
    {"app", appCommand},         {"bin", binCommand}, {"viewer", viewerCommand},
    {"prefs", prefsCommand},     {"log", logCommand}, {"capture", captureCommand},
};

}  // namespace

QByteArray appCommand(QmrScriptTarget& target, const QString& method, const QString& parameter) {
    return runMethod(findMethod(appMethods, method), target, parameter);
}

QByteArray binCommand(QmrScriptTarget& target, const QString& method, const QString& parameter) {
    return runMethod(findMethod(binMethods, method), target, parameter);
}

QByteArray viewerCommand(QmrScriptTarget& target, const QString& method, const QString& parameter) {
    // Queries are looked up before the viewer check so that they answer without a viewer:
    // "viewer/frames" then gives 0, while "viewer/play" gives an empty reply.
    if (const ScriptMethod* query = findMethod(viewerQueries, method)) return runMethod(query, target, parameter);
    if (!target.hasViewer()) return QByteArray();
    return runMethod(findMethod(viewerEffects, method), target, parameter);
}

QByteArray prefsCommand(QmrScriptTarget& target, const QString& method, const QString& parameter) {
    // Without a dialog the whole group answers nothing, its queries included, where the viewer's
    // queries would still give a value.
    if (!target.preferencesDialog()) return QByteArray();
    return runMethod(findMethod(prefsMethods, method), target, parameter);
}

QByteArray logCommand(QmrScriptTarget&, const QString&, const QString&) {
    return QByteArray();
}

QByteArray captureCommand(QmrScriptTarget& target, const QString& method, const QString& parameter) {
    // Has to come before the lookup: the capture methods use the viewer's mode without testing for
    // a viewer themselves.
    if (!target.hasViewer()) return QByteArray();
    return runMethod(findMethod(captureMethods, method), target, parameter);
}

QByteArray runScriptCommand(QmrScriptTarget& target, const ScriptCommand& command) {
    // Its names and its parameter are not what was sent.
    if (!command.utf8) return replyError(QStringLiteral("the request path is not UTF-8"));
    // Group names are unique, so the first match decides, and a method that its group does not
    // know is not tried in another.
    for (const ScriptGroup& group : groups) {
        if (command.group == QLatin1String(group.name)) return group.run(target, command.method, command.parameter);
    }
    return QByteArray();
}

QSize limitScriptWindowSize(const QWidget* window, const QSize& wanted) {
    if (!window) return wanted;
    // The size hint is invalid, -1 by -1, for a widget without a layout or hint of its own, and
    // the minimum size may be 0 by 0; the last step keeps the floor at 1 by 1.
    const QSize minimum = window->minimumSize().expandedTo(window->minimumSizeHint()).expandedTo(QSize(1, 1));
    // A window not yet on screen may report a frame smaller than itself.
    const QSize frame = (window->frameGeometry().size() - window->size()).expandedTo(QSize(0, 0));
    QSize maximum = availableDesktop().size() - frame;
    // The minimum wins over both the desktop and the window's own maximum, so the upper limit
    // cannot fall below the lower one on a small screen.
    maximum = maximum.expandedTo(minimum).boundedTo(window->maximumSize().expandedTo(minimum));
    // With a minimum of 400x300, a desktop of 1920x1080 and a frame taking 0x30, the maximum is
    // 1920x1050, and a wanted 5000x100 becomes 1920x300.
    return wanted.expandedTo(minimum).boundedTo(maximum);
}

}  // namespace QMR
