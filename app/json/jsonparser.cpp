/*
 * Builds a QVariant tree from scanner tokens with a table-driven shift-reduce parser. parse()
 * loops on the state at the top of the stack: the state's row says whether to shift the next token
 * or to reduce by a grammar rule, and reduce() combines the slots of the rule's right-hand side
 * into one. States and values sit in two vectors that share the index m_top and must keep equal
 * sizes. The rule numbers tie together kRules, the state table and the switch in reduce(), so a
 * change to one has to be made in all three.
 */
#include "app/json/jsonparser.h"

#include <QStringList>

#include <cstdint>

namespace QMR {

namespace {

using T = JsonScanner;

// Nonterminals, the columns of the goto table.
enum Symbol : int { Root, Object, Members, Member, Value, Array, Values, kSymbolCount };

// length is the number of symbols on the rule's right-hand side, which is how many stack entries a
// reduction replaces by one.
struct Rule {
    Symbol left;
    int length;
};

constexpr Rule kRules[] = {
    {Root, 1},   {Object, 3}, {Members, 1}, {Members, 3}, {Members, 0}, {Member, 3},
    {Value, 1},  {Value, 1},  {Value, 1},   {Value, 1},   {Value, 1},   {Value, 1},
    {Value, 1},  {Array, 3},  {Values, 1},  {Values, 3},  {Values, 0},
};

// Actions: 0 error, n > 0 shift to state n, -(r + 1) reduce by rule r.
constexpr int kAccept = 12;
constexpr int kStateCount = 26;
// The added 1 keeps rule 0 from being encoded as 0, which means error. R(4) is -5, and parse()
// recovers the rule as 5 - 1 = 4.
constexpr int R(int rule) { return -(rule + 1); }

struct State {
    int8_t actions[T::kTokenCount];
    // The reduction taken without reading a token; -1 when the state reads.
    int8_t defaultRule;
    // Indexed by Symbol: the state to enter once that symbol has been reduced on top of this one.
    // 0 marks an unused entry, as no reduction leads back to the start state.
    int8_t gotos[kSymbolCount];
};

// Token columns: end, string, number, {, }, [, ], :, ",", false, true, null, error.
// Goto columns: Root, Object, Members, Member, Value, Array, Values.
#define VALUE_SHIFTS 0, 6, 7, 10, 0, 11, 0, 0, 0, 3, 4, 5, 0
// For [1] the states run: 0 shifts "[" to 11, the number goes to 7, rule 10 makes it a Value in
// 17, rule 14 a Values in 16, "]" goes to 21, rule 13 gives an Array in 9, rule 12 a Value in 2,
// rule 0 the Root in 1, and the end of the input leads to 12, which accepts.
constexpr State kStates[kStateCount] = {
    /*  0 */ {{VALUE_SHIFTS}, -1, {1, 8, 0, 0, 2, 9, 0}},
    /*  1 */ {{12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -1, {}},
    /*  2 */ {{}, 0, {}},
    /*  3 */ {{}, 6, {}},
    /*  4 */ {{}, 7, {}},
    /*  5 */ {{}, 8, {}},
    /*  6 */ {{}, 9, {}},
    /*  7 */ {{}, 10, {}},
    /*  8 */ {{}, 11, {}},
    /*  9 */ {{}, 12, {}},
    /* 10 */ {{0, 15, 0, 0, R(4), 0, 0, 0, R(4), 0, 0, 0, 0}, -1, {0, 0, 13, 14, 0, 0, 0}},
    /* 11 */ {{0, 6, 7, 10, 0, 11, R(16), 0, R(16), 3, 4, 5, 0}, -1, {0, 8, 0, 0, 17, 9, 16}},
    /* 12 */ {{}, -1, {}},
    /* 13 */ {{0, 0, 0, 0, 18, 0, 0, 0, 19, 0, 0, 0, 0}, -1, {}},
    /* 14 */ {{}, 2, {}},
    /* 15 */ {{0, 0, 0, 0, 0, 0, 0, 20, 0, 0, 0, 0, 0}, -1, {}},
    /* 16 */ {{0, 0, 0, 0, 0, 0, 21, 0, 22, 0, 0, 0, 0}, -1, {}},
    /* 17 */ {{}, 14, {}},
    /* 18 */ {{}, 1, {}},
    /* 19 */ {{0, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -1, {0, 0, 0, 23, 0, 0, 0}},
    /* 20 */ {{VALUE_SHIFTS}, -1, {0, 8, 0, 0, 24, 9, 0}},
    /* 21 */ {{}, 13, {}},
    /* 22 */ {{VALUE_SHIFTS}, -1, {0, 8, 0, 0, 25, 9, 0}},
    /* 23 */ {{}, 3, {}},
    /* 24 */ {{}, 5, {}},
    /* 25 */ {{}, 15, {}},
};
#undef VALUE_SHIFTS

// In the order of JsonScanner::Token, by which it is indexed.
constexpr const char* kTokenNames[T::kTokenCount] = {
    "end of file", "string", "number", "{", "}", "[", "]", ":", ",", "false", "true", "null", "error",
};

// A starting size, not a limit: push() doubles both stacks when they are full.
constexpr size_t kInitialStack = 128;

}  // namespace

// The checks spare an already empty slot four assignments, which matters as each shifted token
// clears its slot.
void JsonParser::Slot::clear() {
    if (value.isValid()) value = QVariant();
    if (!key.isNull()) key = QString();
    if (!list.isEmpty()) list = QVariantList();
    if (!map.isEmpty()) map = QVariantMap();
}

JsonParser::JsonParser() {
    m_states.resize(kInitialStack);
    m_values.resize(kInitialStack);
}

const char* JsonParser::tokenName(int token) {
    return token >= 0 && token < T::kTokenCount ? kTokenNames[token] : "";
}

QString JsonParser::errorText() const {
    return QStringLiteral("%1 at line %2 pos %3").arg(m_errorMessage).arg(m_errorLine).arg(m_errorPosition);
}

// Sets the state only. The value slot may still hold what an earlier use left, so callers clear
// it. Growing can move the slots, which makes pointers into m_values taken before the call
// invalid.
void JsonParser::push(int state) {
    ++m_top;
    if (size_t(m_top) == m_states.size()) {
        m_states.resize(m_states.size() * 2);
        m_values.resize(m_values.size() * 2);
    }
    m_states[size_t(m_top)] = state;
}

void JsonParser::fail(JsonScanner* scanner, const QString& message) {
    m_errorMessage = message;
    m_errorLine = scanner->line();
    // The read position is past a token that was read whole: "[1 2]" fails with "Expected ']',
    // ','" at position 4, the byte after the 2.
    m_errorPosition = scanner->position();
}

void JsonParser::reduce(int rule) {
    const int length = kRules[rule].length;
    // s[0] is the leftmost symbol of the rule: with m_top 7 and length 3 the symbols are in slots
    // 5, 6 and 7. For an empty rule base lies one above the top, and s is not read.
    const int base = m_top - length + 1;
    Slot* s = m_values.data() + base;
    switch (rule) {
    case 0:
        m_result = s[0].value;
        break;
    case 1:
        s[0].value = QVariant(s[1].map);
        // Undoes the count made when the opening bracket was shifted, so m_depth is the number of
        // brackets open now, not of those seen.
        --m_depth;
        break;
    case 2:
        s[0].map.insert(s[0].key, s[0].value);
        // The slot changes from a Member to a Members, which carries only the map. Leftover key
        // and value would hold on to data already in it.
        s[0].key = QString();
        s[0].value = QVariant();
        break;
    case 3:
        // A repeated key keeps the value that came last.
        s[0].map.insert(s[2].key, s[2].value);
        break;
    case 5:
        s[0].key = s[0].value.toString();
        s[0].value = s[2].value;
        break;
    case 6:
        s[0].value = false;
        break;
    case 7:
        s[0].value = true;
        break;
    case 13:
        s[0].value = QVariant(s[1].list);
        --m_depth;
        break;
    case 14:
        s[0].list.append(s[0].value);
        s[0].value = QVariant();
        break;
    case 15:
        s[0].list.append(s[2].value);
        break;
    default:
        // 4 and 16 start an empty map or list in a fresh slot; 8 leaves the
        // null token's invalid value; 9 to 12 pass their value on.
        break;
    }
    for (int i = 1; i < length; ++i) s[i].clear();
    if (length == 0) {
        // An empty rule has no slot to reuse, so it takes a new one. The 0 is a placeholder,
        // replaced by the goto state below.
        push(0);
        m_values[size_t(m_top)].clear();
    } else {
        m_top = base;
    }
    // The goto depends on the state beneath the new symbol. The start state stays at index 0,
    // under all symbols.
    const int from = m_top > 0 ? m_states[size_t(m_top - 1)] : 0;
    m_states[size_t(m_top)] = kStates[from].gotos[kRules[rule].left];
}

bool JsonParser::parse(JsonScanner* scanner) {
    m_top = -1;
    m_depth = 0;
    m_result = QVariant();
    m_errorMessage.clear();
    m_errorLine = 0;
    m_errorPosition = 0;
    push(0);
    m_values[0].clear();
    int token = -1;
    for (;;) {
        const int state = m_states[size_t(m_top)];
        if (state == kAccept) break;
        const State& row = kStates[state];
        // Tested before a token is fetched, so that these reductions never depend on what follows.
        if (row.defaultRule >= 0) {
            reduce(row.defaultRule);
            continue;
        }
        // A token stays pending through any number of reductions and is given up only when it is
        // shifted; -1 means none is held.
        if (token < 0) token = scanner->nextToken();
        const int action = row.actions[token];
        if (action > 0) {
            if (token == T::LeftBrace || token == T::LeftBracket) {
                // The 512th open bracket passes, the 513th is refused before it is pushed.
                if (++m_depth > kMaxDepth) {
                    fail(scanner, QStringLiteral("Nesting deeper than %1").arg(kMaxDepth));
                    break;
                }
            }
            push(action);
            Slot& slot = m_values[size_t(m_top)];
            slot.clear();
            // Swapping takes the value out of the scanner without a copy and leaves the slot's
            // empty one there.
            if (token == T::String || token == T::Number) slot.value.swap(scanner->value());
            token = -1;
            continue;
        }
        if (action < 0) {
            reduce(-action - 1);
            continue;
        }
        QStringList expected;
        for (int t = 0; t < T::kTokenCount; ++t) {
            // Only shifts are counted, not reductions: after "{" the message names 'string' alone.
            // Where a value may start there are seven candidates, so the message stays empty.
            if (row.actions[t] > 0) expected << QStringLiteral("'%1'").arg(QLatin1String(kTokenNames[t]));
        }
        fail(scanner, expected.size() == 1 || expected.size() == 2
                          ? QStringLiteral("Expected ") + expected.join(QStringLiteral(", "))
                          : QString());
        break;
    }
    // The slots go back to empty: a failed parse leaves no half-built tree
    // behind, and a reused parser starts clean.
    for (int i = 0; i <= m_top; ++i) m_values[size_t(i)].clear();
    const bool accepted = m_top >= 0 && m_states[size_t(m_top)] == kAccept;
    // Rule 0 stores the result before the end of the input is checked. For "1 2" it is already 1
    // when the second number fails, and has to be dropped.
    if (!accepted) m_result = QVariant();
    return accepted;
}

}  // namespace QMR
