/*
 * Splits a request path into group, method and parameter, and helps with boolean parameters and a
 * debug line. Percent escapes are decoded before the split, so an encoded slash separates parts
 * like a plain one.
 */
#include "app/scripting/scriptcommand.h"

#include "app/json/json.h"

#include <civetweb.h>

#include <QStringList>

#include <algorithm>
#include <cstring>

namespace QMR {

ScriptCommand parseScriptCommand(const char* path) {
    ScriptCommand command;
    if (!path) return command;
    const int length = int(std::strlen(path));
    // Decoding never lengthens the text; the room for a terminator is
    // CivetWeb's.
    QByteArray bytes(length + 1, '\0');
    // A failed decode answers a negative length, which becomes empty text here.
    bytes.resize(std::max(0, mg_url_decode(path, length, bytes.data(), bytes.size(), 0)));
    // With its length: the QByteArray overload of fromUtf8 stops at a NUL.
    const QString text = QString::fromUtf8(bytes.constData(), bytes.size());
    // Invalid bytes decode to U+FFFD, which encodes back differently, so the comparison fails.
    command.utf8 = text.toUtf8() == bytes;
    const QStringList parts = text.split(QLatin1Char('/'));
    // For "/a/b/c" parts[0] is the empty text before the first slash.
    if (parts.size() > 1) command.group = parts[1];
    if (parts.size() > 2) command.method = parts[2];
    if (parts.size() > 3) command.parameter = parts[3];
    return command;
}

QString decodeScriptPath(const QString& text) {
    QString path = text;
    path.replace(QLatin1Char('?'), QLatin1Char('/'));
    return path;
}

bool parseScriptBool(const QString& text) {
    if (text.toLower() == QLatin1String("false")) return false;
    bool isNumber = false;
    const qlonglong value = text.toLongLong(&isNumber);
    // "0" and "00" are false; "no" and empty text are true.
    return !(isNumber && value == 0);
}

QByteArray scriptCommandDebugLine(const ScriptCommand& command) {
    QByteArray line("\"==COMMAND==\" \"");
    escapeJsonString(command.group + QLatin1Char('/') + command.method + QLatin1Char('/') + command.parameter, &line);
    line += '"';
    return line;
}

}  // namespace QMR
