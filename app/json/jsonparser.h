// The LALR(1) parser of JSON texts: 26 states over the grammar
//
//   0  Root: Value                    9  Value: string
//   1  Object: "{" Members "}"       10  Value: number
//   2  Members: Member               11  Value: Object
//   3  Members: Members "," Member   12  Value: Array
//   4  Members: (empty)              13  Array: "[" Values "]"
//   5  Member: string ":" Value      14  Values: Value
//   6  Value: false                  15  Values: Values "," Value
//   7  Value: true                   16  Values: (empty)
//   8  Value: null
//
// A state whose one action is a reduction reduces without reading the next
// token, so an error is found in the state that names what it expected
// ("Expected '}', ','"). The empty Members and Values let a comma follow
// "{" or "[" directly; files written that way stay readable.
#pragma once

#include "app/json/jsonscanner.h"

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <vector>

namespace QMR {

class JsonParser {
public:
    // Lists and maps nested deeper than this are refused: the tree is
    // destroyed, and written, by recursion.
    static constexpr int kMaxDepth = 512;

    JsonParser();

    // True when the whole input is one value; the value is then result().
    bool parse(JsonScanner* scanner);
    const QVariant& result() const { return m_result; }

    // "<message> at line <line> pos <position>"; the message is empty when
    // the state could go on with more than two kinds of token.
    QString errorText() const;
    const QString& errorMessage() const { return m_errorMessage; }
    int errorLine() const { return m_errorLine; }
    int errorPosition() const { return m_errorPosition; }

    static const char* tokenName(int token);

private:
    // One slot of the value stack. Members and Values grow their map or
    // list in place, so a list of n items costs n appends, not n copies.
    struct Slot {
        QVariant value;
        QString key;
        QVariantList list;
        QVariantMap map;

        void clear();
    };

    void push(int state);
    void reduce(int rule);
    void fail(JsonScanner* scanner, const QString& message);

    std::vector<int> m_states;
    std::vector<Slot> m_values;
    int m_top = -1;
    int m_depth = 0;
    QVariant m_result;
    QString m_errorMessage;
    int m_errorLine = 0;
    int m_errorPosition = 0;
};

}  // namespace QMR
