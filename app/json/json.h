// The one JSON writer and reader of the application: bin files and
// workspace files go through these two.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

namespace QMR {

// Compact JSON (no blanks, maps in key order), pure 7-bit printable ASCII:
// \b \f \n \r \t keep their short forms, every other control character,
// DEL and every UTF-16 unit from 128 up is written as "\u" and four
// lower-case hex digits, as Python's json.dumps writes them.
// Doubles take 15 significant digits; NaN and infinities, which JSON cannot
// hold, are written as null. A value of a type JSON cannot express adds
// nothing.
QByteArray toJson(const QVariant& value);

// The tree of a JSON text: maps, lists, strings, int (or 64-bit integer,
// else double, when the number does not fit), double, bool; null is an
// invalid QVariant. On any syntax error, text after the value included, the
// answer is an invalid QVariant and *error (when given) is
// "<message> at line <line> pos <position>"; on success it is emptied.
QVariant parseJson(const QByteArray& json, QString* error = nullptr);

// Appends the text with JSON escapes, without the quotation marks.
void escapeJsonString(const QString& text, QByteArray* out);

}  // namespace QMR
