/*
 * Turns a QVariant tree into JSON bytes and JSON bytes back into a tree. Writing is recursive:
 * append() picks a writer by the stored type, and the list and map writers call back into it for
 * their items, with all output going to the end of one shared QByteArray. Reading joins a
 * JsonScanner to a JsonParser for the length of one call and turns the parser's outcome into a
 * value and an error text.
 */
#include "app/json/json.h"

#include "app/json/jsonparser.h"
#include "app/json/jsonscanner.h"

#include <QChar>
#include <QHash>
#include <QMap>
#include <QStringList>
#include <QVariantList>

#include <charconv>
#include <cmath>

namespace QMR {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Takes the unit four bits at a time, highest first: 0x00e9 gives the digits 0, 0, e, 9. The array
// has no terminating zero, hence the explicit length of 6.
void appendUnicodeEscape(ushort unit, QByteArray* out) {
    const char escape[6] = {'\\', 'u', kHex[(unit >> 12) & 15], kHex[(unit >> 8) & 15], kHex[(unit >> 4) & 15],
                            kHex[unit & 15]};
    out->append(escape, 6);
}

void appendDecimal(qint64 value, QByteArray* out) {
    // The longest 64-bit values, signed or unsigned, take 20 characters, so to_chars cannot run
    // out of room and its error code needs no check. It writes no terminating zero; the length
    // comes from r.ptr.
    char buffer[24];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
    out->append(buffer, int(r.ptr - buffer));
}

void appendDecimal(quint64 value, QByteArray* out) {
    char buffer[24];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
    out->append(buffer, int(r.ptr - buffer));
}

void appendDouble(double value, QByteArray* out) {
    if (!std::isfinite(value)) {
        out->append("null", 4);
        return;
    }
    // printf's "%.15g", without the process locale's decimal comma.
    char buffer[32];
    // Trailing zeros are dropped, so 2.0 is written as 2 and is read back as an int, not a double.
    // The longest result, such as -1.23456789012345e-308, has 22 characters and fits the buffer.
    const std::to_chars_result r =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    out->append(buffer, int(r.ptr - buffer));
}

void appendString(const QString& text, QByteArray* out) {
    out->append('"');
    escapeJsonString(text, out);
    out->append('"');
}

template <typename Map>
void appendMap(const Map& map, QByteArray* out);
template <typename List>
void appendList(const List& list, QByteArray* out);

// This overload lets appendList() serve QStringList as well as QVariantList: string items are
// written directly, without being wrapped in a QVariant first.
void appendItem(const QString& item, QByteArray* out) {
    appendString(item, out);
}
void appendItem(const QVariant& item, QByteArray* out);

void append(const QVariant& value, QByteArray* out) {
    // The casts below read the stored object in place, without a copy. They are valid only because
    // userType() names the exact stored type, so a new case must cast to precisely the type it is
    // labelled with.
    const int type = value.userType();
    switch (type) {
    case QMetaType::QVariantList:
        appendList(*static_cast<const QVariantList*>(value.constData()), out);
        return;
    case QMetaType::QStringList:
        appendList(*static_cast<const QStringList*>(value.constData()), out);
        return;
    case QMetaType::QVariantMap:
        appendMap(*static_cast<const QVariantMap*>(value.constData()), out);
        return;
    case QMetaType::QVariantHash:
        appendMap(*static_cast<const QVariantHash*>(value.constData()), out);
        return;
    case QMetaType::QString:
        appendString(*static_cast<const QString*>(value.constData()), out);
        return;
    case QMetaType::QByteArray:
        appendString(value.toString(), out);
        return;
    case QMetaType::Double:
        appendDouble(*static_cast<const double*>(value.constData()), out);
        return;
    case QMetaType::Float:
        appendDouble(double(*static_cast<const float*>(value.constData())), out);
        return;
    case QMetaType::Bool:
        if (value.toBool()) {
            out->append("true", 4);
        } else {
            out->append("false", 5);
        }
        return;
    case QMetaType::UnknownType:
        // An invalid QVariant is what parseJson() gives for null, so a null survives reading and
        // writing.
        out->append("null", 4);
        return;
    // Kept apart from the signed types: a value above 9223372036854775807 would turn negative on
    // its way through qint64.
    case QMetaType::ULongLong:
        appendDecimal(quint64(value.toULongLong()), out);
        return;
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
        appendDecimal(qint64(value.toLongLong()), out);
        return;
    case QMetaType::QChar: {
        const ushort unit = value.toChar().unicode();
        if (unit < 128) {
            out->append(char(unit));
        } else {
            appendUnicodeEscape(unit, out);
        }
        return;
    }
    default:
        break;
    }
    bool ok = false;
    // Types without a case of their own are tried as an integer, then as text. canConvert() speaks
    // for the type only; ok tells whether this particular value converted, and when it did not,
    // control falls through to the string.
    if (value.canConvert(QMetaType::LongLong)) {
        const qlonglong integer = value.toLongLong(&ok);
        if (ok) {
            appendDecimal(qint64(integer), out);
            return;
        }
    }
    if (value.canConvert(QMetaType::QString)) appendString(value.toString(), out);
}

void appendItem(const QVariant& item, QByteArray* out) {
    append(item, out);
}

template <typename List>
void appendList(const List& list, QByteArray* out) {
    out->append('[');
    bool first = true;
    for (const auto& item : list) {
        if (!first) out->append(',');
        first = false;
        appendItem(item, out);
    }
    out->append(']');
}

template <typename Map>
void appendMap(const Map& map, QByteArray* out) {
    out->append('{');
    bool first = true;
    // A QVariantMap comes out in key order, a QVariantHash in whatever order its iterator yields.
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        if (!first) out->append(',');
        first = false;
        appendString(it.key(), out);
        out->append(':');
        append(it.value(), out);
    }
    out->append('}');
}

}  // namespace

void escapeJsonString(const QString& text, QByteArray* out) {
    const QChar* p = text.constData();
    const QChar* const end = p + text.size();
    while (p < end) {
        // Printable ASCII runs go in one piece. Control characters and DEL
        // are escaped too, as Python's json.dumps writes them: strict readers
        // (Python's json.loads, jq) refuse them raw.
        const QChar* run = p;
        while (p < end) {
            const ushort u = p->unicode();
            if (u < 0x20 || u >= 0x7f || u == '"' || u == '\\') break;
            ++p;
        }
        if (p > run) {
            // Grows the output once for the whole run. The target pointer is taken after resize(),
            // which may move the buffer. Narrowing to char loses nothing, since the run holds only
            // units from 0x20 to 0x7e.
            const int start = out->size();
            out->resize(start + int(p - run));
            char* target = out->data() + start;
            for (const QChar* q = run; q < p; ++q) *target++ = char(q->unicode());
        }
        if (p == end) break;
        const ushort u = p->unicode();
        switch (u) {
        case '"':
            out->append("\\\"", 2);
            break;
        case '\\':
            out->append("\\\\", 2);
            break;
        case '\b':
            out->append("\\b", 2);
            break;
        case '\f':
            out->append("\\f", 2);
            break;
        case '\n':
            out->append("\\n", 2);
            break;
        case '\r':
            out->append("\\r", 2);
            break;
        case '\t':
            out->append("\\t", 2);
            break;
        default:
            appendUnicodeEscape(u, out);
            break;
        }
        ++p;
    }
}

QByteArray toJson(const QVariant& value) {
    QByteArray out;
    append(value, &out);
    return out;
}

QVariant parseJson(const QByteArray& json, QString* error) {
    // The scanner keeps a pointer into json rather than a copy, which holds because both live only
    // until this call returns.
    JsonScanner scanner(json);
    JsonParser parser;
    if (!parser.parse(&scanner)) {
        if (error) *error = parser.errorText();
        return QVariant();
    }
    // A JSON null is an invalid QVariant too: the empty text tells it from
    // a failure.
    if (error) error->clear();
    return parser.result();
}

}  // namespace QMR
