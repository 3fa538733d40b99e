/*
 * Builds each body by joining literal text around a value. Successful answers share one wrapper,
 * while errors have an outer key of their own. The wrapper inserts its argument as it stands, so a
 * text has to be escaped and quoted before it gets there.
 */
#include "app/scripting/scriptreplies.h"

#include "app/json/json.h"

#include <QVariant>

namespace QMR {

namespace {

QByteArray valueReply(const QByteArray& value) {
    return QByteArrayLiteral("{\"value\": ") + value + '}';
}

QByteArray quoted(const QString& text) {
    QByteArray out("\"");
    escapeJsonString(text, &out);
    out += '"';
    return out;
}

}  // namespace

QByteArray replyBool(bool value) {
    return valueReply(value ? QByteArrayLiteral("true") : QByteArrayLiteral("false"));
}

QByteArray replyInt(qint64 value) {
    return valueReply(QByteArray::number(value));
}

QByteArray replyString(const QString& text) {
    // A null QString counts as empty too, so a script cannot tell the two apart.
    return valueReply(text.isEmpty() ? QByteArrayLiteral("null") : quoted(text));
}

QByteArray replySize(const QSize& size) {
    return valueReply("{\"w\": " + QByteArray::number(size.width()) + ",\"h\": " + QByteArray::number(size.height()) +
                      '}');
}

QByteArray replyPosition(const QPoint& position) {
    return valueReply("{\"x\": " + QByteArray::number(position.x()) + ",\"y\": " + QByteArray::number(position.y()) +
                      '}');
}

QByteArray replyStringList(const QStringList& texts) {
    return valueReply(toJson(QVariant(texts)));
}

QByteArray replyError(const QString& text) {
    // Unlike replyString, an empty text stays a quoted empty string here, so the error key never
    // carries null.
    return QByteArrayLiteral("{\"error\": ") + quoted(text) + '}';
}

}  // namespace QMR
