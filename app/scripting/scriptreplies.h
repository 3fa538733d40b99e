// The bodies a scripting command answers with. Each is exactly the form
// below, blanks included (scripts written against them compare texts);
// texts go through the JSON writer's escapes, so a body is 7-bit ASCII and
// its length is its byte count. A command with nothing to return answers
// an empty array, which the server sends as {}.
#pragma once

#include <QByteArray>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

namespace QMR {

// {"value": true} or {"value": false}
QByteArray replyBool(bool value);
// {"value": 42}
QByteArray replyInt(qint64 value);
// {"value": "text"}; {"value": null} for an empty text
QByteArray replyString(const QString& text);
// {"value": {"w": 1065,"h": 833}}
QByteArray replySize(const QSize& size);
// {"value": {"x": 10,"y": 20}}
QByteArray replyPosition(const QPoint& position);
// {"value": ["a","b"]}
QByteArray replyStringList(const QStringList& texts);
// {"error": "text"}: a command refused, or a request refused before it ran.
QByteArray replyError(const QString& text);

// The body sent for nothing to return.
inline QByteArray replyNothing() { return QByteArrayLiteral("{}"); }

}  // namespace QMR
