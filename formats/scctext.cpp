/*
 * Converts between SCC caption text and lists of 16-bit words with a start frame, and between such
 * a word and a record's caption value. Parsing moves one bounded cursor through the text in a
 * single pass; the helpers either consume what they recognise or report that it is absent, and the
 * first violation ends the parse with a line number. Formatting is the reverse for one caption
 * line, without the file header.
 */
#include "formats/scctext.h"

#include "streams/core/streamsresult.h"
#include "system/timecode.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsBreak(char c) { return c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The -1 also covers the NUL that Peek gives at the end, so a word cut short by the end of the
// text is refused without a length check.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A cursor over the text that never reads past its end.
class Cursor {
public:
    Cursor(const char* text, size_t length) : m_text(text), m_length(length) {}

    bool AtEnd() const { return m_at >= m_length; }
    // Past the end this is NUL, which is no blank, break or digit. A NUL byte inside the text
    // looks the same, so only AtEnd tells the end.
    char Peek(size_t ahead = 0) const { return m_at + ahead < m_length ? m_text[m_at + ahead] : '\0'; }
    size_t Left() const { return m_length - m_at; }
    // Comparing with Left() before adding keeps a huge count from wrapping around; it stops at the
    // end instead.
    void Skip(size_t count) { m_at = count < Left() ? m_at + count : m_length; }
    size_t SkipBlanks() {
        size_t count = 0;
        while (!AtEnd() && IsBlank(Peek())) {
            ++m_at;
            ++count;
        }
        return count;
    }
    // CR LF, CR or LF; false when none is here.
    bool TakeBreak() {
        if (Peek() == '\r') {
            ++m_at;
            if (Peek() == '\n') ++m_at;
            return true;
        }
        if (Peek() == '\n') {
            ++m_at;
            return true;
        }
        return false;
    }

private:
    const char* m_text;
    size_t m_length;
    size_t m_at = 0;
};

int Fail(std::string* why, int line, const char* text) {
    if (why) *why = "line " + std::to_string(line) + ": " + text;
    return STREAMS_BAD_CAPTIONS;
}

// "hh:mm:ss:ff" with ":" or ";" separators, in range for the rate.
bool ReadTimecode(Cursor& in, const QOVTimeBase& rate, int64_t* frame) {
    // Four groups of two digits and three separators make 11 characters.
    if (in.Left() < 11) return false;
    int groups[4];
    bool drop = false;
    // Group g starts at 3 * g, so the digits lie at 0, 3, 6 and 9 and the separators at 2, 5 and
    // 8.
    for (int g = 0; g < 4; ++g) {
        const char tens = in.Peek(size_t(g) * 3);
        const char units = in.Peek(size_t(g) * 3 + 1);
        if (!IsDigit(tens) || !IsDigit(units)) return false;
        groups[g] = (tens - '0') * 10 + (units - '0');
        if (g < 3) {
            const char separator = in.Peek(size_t(g) * 3 + 2);
            if (separator != ':' && separator != ';') return false;
            // Only the separator before the frames selects drop frame; a ";" earlier is accepted
            // without effect.
            if (g == 2 && separator == ';') drop = true;
        }
    }
    const double fps = rate.GetFramesPerSecondDouble();
    // Rounding up admits every frame number of a fractional rate: 29.97 becomes 30, so 29 passes
    // and 30 does not.
    if (groups[0] > 23 || groups[1] > 59 || groups[2] > 59 || groups[3] >= int(std::ceil(fps))) return false;
    in.Skip(11);
    QOVTimeCode timecode;
    timecode.SetHmsf(groups[0], groups[1], groups[2], groups[3], rate, drop);
    *frame = timecode.GetCount();
    return true;
}

}  // namespace

// On failure, lines keeps the captions completed before the bad one.
int SccParse(const char* text, size_t length, const QOVTimeBase& rate, std::vector<SccLine>* lines,
             std::string* why) {
    lines->clear();
    Cursor in(text, length);
    // A byte-order mark of a Windows editor.
    if (in.Left() >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) in.Skip(3);
    // The subtraction gives the cursor's offset: 0, or 3 after a byte-order mark.
    if (in.Left() < kSccHeaderBytes || std::memcmp(text + (length - in.Left()), kSccHeader, kSccHeaderBytes) != 0) {
        return Fail(why, 1, "no Scenarist_SCC V1.0 header");
    }
    in.Skip(kSccHeaderBytes);
    in.SkipBlanks();
    int line = 1;
    // Each round starts right behind the header or a caption's last word, where only a line break
    // or the end may follow.
    while (true) {
        if (in.AtEnd()) return STREAMS_OK;
        if (!in.TakeBreak()) return Fail(why, line, "text where the line should end");
        ++line;
        // Blank lines, as many as the writer left.
        in.SkipBlanks();
        while (in.TakeBreak()) {
            ++line;
            in.SkipBlanks();
        }
        if (in.AtEnd()) return STREAMS_OK;

        SccLine caption;
        if (!ReadTimecode(in, rate, &caption.first)) return Fail(why, line, "no timecode in range for the rate");
        if (in.SkipBlanks() == 0) return Fail(why, line, "no tab after the timecode");
        while (true) {
            uint16_t word = 0;
            for (int d = 0; d < 4; ++d) {
                const int value = HexValue(in.Peek());
                if (value < 0) return Fail(why, line, "a word that is not four hex digits");
                // The digits of "942c" build up as 0x9, 0x94, 0x942 and 0x942c.
                word = uint16_t(word << 4 | value);
                in.Skip(1);
            }
            caption.words.push_back(word);
            const size_t blanks = in.SkipBlanks();
            // Tested before the line end, so three trailing blanks are refused too.
            if (blanks > 2) return Fail(why, line, "more than two blanks after a word");
            if (in.AtEnd() || IsBreak(in.Peek())) break;
            // Catches a fifth character joined to the word, as in "942c9".
            if (blanks == 0) return Fail(why, line, "a word that is not four hex digits");
        }
        lines->push_back(std::move(caption));
    }
}

std::string SccFormatLine(int64_t frame, const std::vector<uint16_t>& words, const QOVTimeBase& rate) {
    char timecode[16] = "";
    QOVTimeCode(uint32_t(frame)).QueryString(timecode, sizeof timecode, rate, rate.IsNonIntegralRate());
    std::string text = timecode;
    char hex[8];
    for (size_t i = 0; i < words.size(); ++i) {
        std::snprintf(hex, sizeof hex, "%04x", unsigned(words[i]));
        // Two words come out as a tab, "942c", a space and "942c".
        text += i == 0 ? '\t' : ' ';
        text += hex;
    }
    text += "\n\n";
    return text;
}

// 0x942c becomes 0x80802c94: the first byte, 0x94, moves to the bottom.
uint32_t SccCaptionsOfWord(uint16_t word) { return 0x80800000u | uint32_t(word >> 8) | uint32_t(word & 0xFF) << 8; }

// Ignores the upper 16 bits, so 0x80802c94 gives 0x942c again.
uint16_t SccWordOfCaptions(uint32_t captions) {
    return uint16_t((captions & 0xFF) << 8 | (captions >> 8 & 0xFF));
}
