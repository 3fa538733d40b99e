// The six command groups of the scripting interface. Each handler takes
// the method and the parameter and answers the reply body (scriptreplies.h),
// empty for nothing to return. Groups and methods are compared exactly,
// case included; anything unknown, and a method that needs a parameter and
// got none, does nothing and answers nothing. GUI thread only.
#pragma once

#include "app/scripting/scriptcommand.h"

#include <QByteArray>
#include <QSize>
#include <QString>

class QmrScriptTarget;
class QWidget;

namespace QMR {

// The main window: set_size, set_position, set_device_index, size,
// position, device_index, quit.
QByteArray appCommand(QmrScriptTarget& target, const QString& method, const QString& parameter);
// The bin: add_files, files, set_visible, visible.
QByteArray binCommand(QmrScriptTarget& target, const QString& method, const QString& parameter);
// The viewer: load_file, play_file, play, stop, pause, goto_in_point,
// goto_out_point, goto_frame, set_mode, set_settings_visible, loaded_file,
// frames, mode, settings_visible.
QByteArray viewerCommand(QmrScriptTarget& target, const QString& method, const QString& parameter);
// The preferences dialog: set_size, set_position, set_visible, size,
// position, visible.
QByteArray prefsCommand(QmrScriptTarget& target, const QString& method, const QString& parameter);
// Nothing: every method answers nothing.
QByteArray logCommand(QmrScriptTarget& target, const QString& method, const QString& parameter);
// Capture: set_file_name, start_record, stop_record.
QByteArray captureCommand(QmrScriptTarget& target, const QString& method, const QString& parameter);

// The command's group handler; nothing for any other group.
QByteArray runScriptCommand(QmrScriptTarget& target, const ScriptCommand& command);

// The size a script may give a window: at least its minimum, at most what
// the available desktop holds with the window's frame.
QSize limitScriptWindowSize(const QWidget* window, const QSize& wanted);

}  // namespace QMR
