#include "app/scripting/scriptcommand.h"

#include "app/json/json.h"

#include <QStringList>

namespace QMR {

ScriptCommand parseScriptCommand(const char* path) {
    ScriptCommand command;
    if (!path) return command;
    const QStringList parts = QString::fromUtf8(path).split(QLatin1Char('/'));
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
    return !(isNumber && value == 0);
}

QByteArray scriptCommandDebugLine(const ScriptCommand& command) {
    QByteArray line("\"==COMMAND==\" \"");
    escapeJsonString(command.group + QLatin1Char('/') + command.method + QLatin1Char('/') + command.parameter, &line);
    line += '"';
    return line;
}

}  // namespace QMR
