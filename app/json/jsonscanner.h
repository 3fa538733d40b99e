// The tokens of a JSON text, one at a time, for the table-driven parser.
//
// Kept lenient where stored bin and workspace files may rely on it: numbers
// may start with "+", carry leading zeros, and start or end with ".";
// unknown escapes stand for the escaped byte; raw control bytes inside
// strings are kept. Strings are UTF-8 (invalid sequences become U+FFFD).
#pragma once

#include <QByteArray>
#include <QVariant>

namespace QMR {

class JsonScanner {
public:
    // The codes the parser's tables are indexed by; the numbers are the
    // columns of those tables.
    enum Token : int {
        EndOfFile = 0,
        String = 1,
        Number = 2,
        LeftBrace = 3,
        RightBrace = 4,
        LeftBracket = 5,
        RightBracket = 6,
        Colon = 7,
        Comma = 8,
        False = 9,
        True = 10,
        Null = 11,
        Invalid = 12,
    };
    static constexpr int kTokenCount = 13;

    // The bytes must outlive the scanner.
    explicit JsonScanner(const QByteArray& input);

    int nextToken();
    // The value of the last string or number token; invalid for the others.
    QVariant& value() { return m_value; }
    // Line of the read position, counted from 1 (line feeds inside strings
    // do not count).
    int line() const { return m_line; }
    // Byte offset of the read position from the start of the input.
    int position() const { return int(m_pos); }

private:
    int scanString();
    int scanNumber();
    int scanKeyword();

    const char* m_data;
    qsizetype m_size;
    qsizetype m_pos = 0;
    int m_line = 1;
    QVariant m_value;
};

}  // namespace QMR
