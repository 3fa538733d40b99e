#include "app/json/jsonscanner.h"

#include <QString>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <string>

namespace QMR {

namespace {

bool isNumberByte(char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A whole run of sign and digits as an integer; false for anything else or
// a magnitude beyond 64 bits signed.
bool parseInteger(const char* p, const char* end, qint64* out) {
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (p == end) return false;
    quint64 magnitude = 0;
    constexpr quint64 kLimit = quint64(std::numeric_limits<qint64>::max()) + 1;
    for (; p < end; ++p) {
        if (*p < '0' || *p > '9') return false;
        const unsigned digit = unsigned(*p - '0');
        if (magnitude > (kLimit - digit) / 10) return false;
        magnitude = magnitude * 10 + digit;
    }
    if (!negative && magnitude == kLimit) return false;
    *out = negative ? qint64(0 - magnitude) : qint64(magnitude);
    return true;
}

// The run as a double, in the C locale whatever the process's locale is.
// A magnitude beyond the double range becomes infinity, one below it 0 or a
// subnormal, as strtod gives them.
bool parseDouble(const char* p, const char* end, double* out) {
    // from_chars takes no "+"; a second sign after it stays refused.
    if (p < end && *p == '+' && end - p > 1 && p[1] != '+' && p[1] != '-') ++p;
    const std::from_chars_result r = std::from_chars(p, end, *out, std::chars_format::general);
    if (r.ptr != end) return false;
    if (r.ec == std::errc()) return true;
    if (r.ec != std::errc::result_out_of_range) return false;
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    const std::string text(p, end);
    *out = strtod_l(text.c_str(), nullptr, cLocale);
    return true;
}

}  // namespace

JsonScanner::JsonScanner(const QByteArray& input) : m_data(input.constData()), m_size(input.size()) {}

int JsonScanner::nextToken() {
    if (m_value.isValid()) m_value = QVariant();
    while (m_pos < m_size) {
        const char c = m_data[m_pos];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++m_pos;
        } else if (c == '\n') {
            ++m_pos;
            ++m_line;
        } else {
            break;
        }
    }
    if (m_pos >= m_size) return EndOfFile;
    const char c = m_data[m_pos];
    switch (c) {
    case '"':
        return scanString();
    case ',':
        ++m_pos;
        return Comma;
    case ':':
        ++m_pos;
        return Colon;
    case '[':
        ++m_pos;
        return LeftBracket;
    case ']':
        ++m_pos;
        return RightBracket;
    case '{':
        ++m_pos;
        return LeftBrace;
    case '}':
        ++m_pos;
        return RightBrace;
    default:
        break;
    }
    if (c == '+' || c == '-' || (c >= '0' && c <= '9')) return scanNumber();
    if (c >= 'a' && c <= 'z') return scanKeyword();
    return Invalid;
}

int JsonScanner::scanString() {
    const char* const begin = m_data;
    const char* const end = m_data + m_size;
    const char* p = begin + m_pos + 1;
    const char* run = p;
    QString text;
    // Raw bytes go through the UTF-8 decoder a run at a time; escapes are
    // ASCII, so they never split a sequence that was whole in the input.
    auto flush = [&](const char* upTo) {
        if (upTo > run) text += QString::fromUtf8(run, int(upTo - run));
    };
    while (p < end) {
        const char c = *p;
        if (c == '"') {
            flush(p);
            m_pos = p + 1 - begin;
            m_value = text;
            return String;
        }
        if (c != '\\') {
            ++p;
            continue;
        }
        flush(p);
        if (p + 1 >= end) break;
        const char e = p[1];
        switch (e) {
        case '"':
        case '\\':
            text += QChar(e);
            break;
        case 'b':
            text += QChar('\b');
            break;
        case 'f':
            text += QChar('\f');
            break;
        case 'n':
            text += QChar('\n');
            break;
        case 'r':
            text += QChar('\r');
            break;
        case 't':
            text += QChar('\t');
            break;
        case 'u': {
            unsigned unit = 0;
            for (int i = 2; i < 6; ++i) {
                const int digit = p + i < end ? hexDigit(p[i]) : -1;
                if (digit < 0) {
                    // Half an escape is no character: reading on would
                    // swallow the quotation mark or the bytes after it.
                    m_pos = p - begin;
                    return Invalid;
                }
                unit = unit * 16 + unsigned(digit);
            }
            text += QChar(ushort(unit));
            p += 6;
            run = p;
            continue;
        }
        default:
            // Any other escaped byte stands for itself, and starts the next
            // raw run so that a multi-byte character stays whole.
            run = p + 1;
            p += 2;
            continue;
        }
        p += 2;
        run = p;
    }
    m_pos = m_size;
    return Invalid;
}

int JsonScanner::scanNumber() {
    const char* const start = m_data + m_pos;
    const char* const end = m_data + m_size;
    const char* p = start;
    bool real = false;
    while (p < end && isNumberByte(*p)) {
        if (*p == '.' || *p == 'e' || *p == 'E') real = true;
        ++p;
    }
    m_pos = p - m_data;
    if (!real) {
        qint64 integer = 0;
        if (parseInteger(start, p, &integer)) {
            if (integer >= std::numeric_limits<int>::min() && integer <= std::numeric_limits<int>::max()) {
                m_value = int(integer);
            } else {
                m_value = integer;
            }
            return Number;
        }
    }
    double number = 0.0;
    // A run no conversion takes ("1e", "-", "1-2") is no number at all.
    if (!parseDouble(start, p, &number)) return Invalid;
    m_value = number;
    return Number;
}

int JsonScanner::scanKeyword() {
    const char* const start = m_data + m_pos;
    const char* const end = m_data + m_size;
    const char* p = start;
    while (p < end && *p >= 'a' && *p <= 'z') ++p;
    m_pos = p - m_data;
    const qsizetype length = p - start;
    if (length == 4 && std::memcmp(start, "true", 4) == 0) return True;
    if (length == 5 && std::memcmp(start, "false", 5) == 0) return False;
    if (length == 4 && std::memcmp(start, "null", 4) == 0) return Null;
    return Invalid;
}

}  // namespace QMR
