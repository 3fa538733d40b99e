// One scripting command as a request path carries it, and the conversions
// its parameter goes through.
#pragma once

#include <QByteArray>
#include <QString>

namespace QMR {

// Group, method and parameter: parts 1, 2 and 3 of the path split at "/",
// each empty when absent; parts after them are dropped.
struct ScriptCommand {
    QString group;
    QString method;
    QString parameter;
    // False when the path's bytes were not UTF-8: the texts above then hold
    // U+FFFD for each invalid sequence, which is not what was sent, and the
    // command does not run.
    bool utf8 = true;
};

// The command of a request path as CivetWeb hands it over with its own
// decoding off (query cut, dot segments and double slashes removed, escapes
// kept). The escapes are resolved here as CivetWeb resolves them, into
// bytes rather than a C string, so that a %00 stays in the text instead of
// ending it; a decoded "/" splits like any other. A null path is an empty
// command.
ScriptCommand parseScriptCommand(const char* path);

// A parameter that is itself a path writes its slashes as "?" (sent as
// %3F, since a decoded "/" would split it): every "?" becomes "/".
QString decodeScriptPath(const QString& text);

// False for "false" in any case and for a text that reads as the integer
// 0; true for every other text, the empty one and "no" included.
bool parseScriptBool(const QString& text);

// The debug output's line for a command: "==COMMAND==" and
// "group/method/parameter", both in quotation marks, the command's text
// with JSON's escapes so that no parameter writes a control character.
QByteArray scriptCommandDebugLine(const ScriptCommand& command);

}  // namespace QMR
