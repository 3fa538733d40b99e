/*
 * Holds text as wide characters and takes paths apart by scanning backwards from the end. UTF-8
 * comes in through Widen and goes out through QOVUtf8FromWide, so the editing between them works
 * on wide elements. Two finders carry most of the path work: one for the last separator, one for
 * the extension dot. Extension calls, Split and the sequence number calls start from the dot, and
 * AddToSequenceNumber reads number and digit count before it writes them back through
 * SetSequenceNumber.
 */
#include "streams/values/path.h"

#include "system/widetext.h"

#include <cstdio>

namespace {

// ASCII digits only, which lets GetSequenceNumber turn a digit into its value by subtracting L'0'.
bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// Index of the last "/" or "\", or npos. One backward pass: the library's
// find_last_of searches the set once per character, and paths are asked
// for their parts once per frame of a sequence.
size_t LastSeparator(const std::wstring& text) {
    // i stands one past the character tested, so the unsigned counter can end at 0 without
    // wrapping below it.
    for (size_t i = text.size(); i > 0; --i) {
        if (IsSeparator(text[i - 1])) return i - 1;
    }
    return std::wstring::npos;
}

// The extension dot: the last "." after the last separator, or npos.
size_t ExtensionDotOf(const std::wstring& text) {
    for (size_t i = text.size(); i > 0; --i) {
        const wchar_t c = text[i - 1];
        if (c == L'.') return i - 1;
        // A separator ends the search: in /media.old/shot the dot belongs to the folder, and the
        // answer is npos.
        if (IsSeparator(c)) break;
    }
    return std::wstring::npos;
}

// Maps one character to one character, so a text keeps its length. Characters outside the handled
// ranges come back unchanged.
wchar_t ToUpper(wchar_t c) {
    if (c >= L'a' && c <= L'z') return wchar_t(c - 0x20);
    if (c < 0xB5) return c;
    if (c == 0xB5) return 0x39C;                                   // micro sign
    // 0xF7 is the division sign; subtracting 0x20 would turn it into the multiplication sign.
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return wchar_t(c - 0x20);
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x17F) {
        if (c == 0x131) return L'I';                                // dotless i
        if (c == 0x17F) return L'S';                                // long s
        if (c == 0x138 || c == 0x149) return c;                     // no capital
        // Capitals and small letters alternate here, but the parity differs by range: 0x101 goes
        // down to 0x100, while in the other ranges the even code is the small one, as 0x13A for
        // 0x139.
        const bool oddLower = (c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177);
        if (oddLower) return (c & 1) ? wchar_t(c - 1) : c;
        return (c & 1) ? c : wchar_t(c - 1);                         // 0x139-0x148, 0x179-0x17E
    }
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return wchar_t(c - 0x20);  // Greek
    // Both small sigmas share one capital, so they compare equal when case is ignored.
    if (c == 0x3C2) return 0x3A3;                                           // final sigma
    if (c >= 0x430 && c <= 0x44F) return wchar_t(c - 0x20);                 // Cyrillic
    if (c >= 0x450 && c <= 0x45F) return wchar_t(c - 0x50);
    return c;
}

bool EqualIgnoringCase(const wchar_t* a, size_t aSize, const wchar_t* b, size_t bSize) {
    // Different lengths can be refused at once because ToUpper never changes a length.
    if (aSize != bSize) return false;
    for (size_t i = 0; i < aSize; ++i) {
        if (a[i] != b[i] && ToUpper(a[i]) != ToUpper(b[i])) return false;
    }
    return true;
}

std::wstring Widen(const char* text) { return QOVWideFromUtf8(text); }

}  // namespace

StreamsPath::StreamsPath(const char* text) { Set(text); }

bool StreamsPath::Set(const char* text) {
    m_text = Widen(text);
    return true;
}

bool StreamsPath::Set(const wchar_t* text) {
    // A null text empties the path.
    m_text = text ? text : L"";
    return true;
}

bool StreamsPath::SetWide(const wchar_t* text) { return Set(text); }

bool StreamsPath::Get(char* buffer, size_t size) const { return QOVCopyText(buffer, size, QOVUtf8FromWide(m_text)); }

bool StreamsPath::GetWindowsPath(char* buffer, size_t size) const {
#ifdef _WIN32
    // Works on a copy: the path itself keeps the separators it was written with.
    std::wstring text = m_text;
    for (wchar_t& c : text) {
        if (c == L'/') c = L'\\';
    }
    return QOVCopyText(buffer, size, QOVUtf8FromWide(text));
#else
    return Get(buffer, size);
#endif
}

void StreamsPath::MakeUpper() {
    for (wchar_t& c : m_text) c = ToUpper(c);
}

void StreamsPath::Print(bool lineBreak) const {
    // Written with fputs, not as a format, so a "%" in a path prints as it is.
    std::fputs(QOVUtf8FromWide(m_text).c_str(), stdout);
    if (lineBreak) std::fputs("\n", stdout);
}

bool StreamsPath::operator==(const char* text) const { return m_text == Widen(text); }

// Case counts. A null text is never contained, an empty one always is.
bool StreamsPath::Contains(const wchar_t* text) const {
    return text && m_text.find(text) != std::wstring::npos;
}

bool StreamsPath::Contains(const char* text) const {
    return text && m_text.find(Widen(text)) != std::wstring::npos;
}

bool StreamsPath::ContainsChar(wchar_t c) const { return m_text.find(c) != std::wstring::npos; }

void StreamsPath::Prepend(const wchar_t* text) {
    if (text) m_text.insert(0, text);
}

void StreamsPath::Prepend(const char* text) { m_text.insert(0, Widen(text)); }

void StreamsPath::Append(const StreamsPath& other) { m_text += other.m_text; }

void StreamsPath::PrependFolder(const StreamsPath& folder) {
    const std::wstring& f = folder.m_text;
    if (f.empty()) return;
    // A folder written on Windows uses "\" only; anything else is a path of
    // this system and takes "/".
    const bool windowsStyle = f.find(L'\\') != std::wstring::npos && f.find(L'/') == std::wstring::npos;
    const wchar_t separator = windowsStyle ? L'\\' : L'/';
    const wchar_t last = f.back();
    const bool endsInSeparator = last == L'/' || (windowsStyle && last == L'\\');
    // Joined in a separate string before m_text changes, so the folder may be this same path.
    // C:\media before shot.dpx gives C:\media\shot.dpx.
    std::wstring joined = f;
    if (!endsInSeparator) joined.push_back(separator);
    m_text.insert(0, joined);
}

void StreamsPath::PrependFolder(const char* folder) { PrependFolder(StreamsPath(folder)); }

// The outputs are appended to, not cleared, so pass empty ones to get the bare parts; none may be
// this path, which is still being read. /a/shot.dpx gives /a, shot and dpx.
void StreamsPath::Split(StreamsPath* folder, StreamsPath* name, StreamsPath* extension) const {
    if (m_text.empty()) return;
    size_t start = 0;
    const size_t sep = LastSeparator(m_text);
    if (sep != std::wstring::npos) {
        // For a file in the root, sep is 0 and the folder part is empty, the same as for a path
        // with no folder. StripSequenceNumber looks for the separator again to tell them apart.
        if (folder) folder->m_text.append(m_text, 0, sep);
        start = sep + 1;
    }
    const size_t dot = ExtensionDotOf(m_text);
    if (dot == std::wstring::npos) {
        if (name) name->m_text.append(m_text, start, std::wstring::npos);
        return;
    }
    if (name) name->m_text.append(m_text, start, dot - start);
    if (extension) extension->m_text.append(m_text, dot + 1, std::wstring::npos);
}

void StreamsPath::TrimLeadingSpaces() {
    size_t first = 0;
    while (first < m_text.size() && IsBlank(m_text[first])) ++first;
    // first equals the size when the text holds only blanks; it is then left alone.
    if (first < m_text.size()) m_text.erase(0, first);
}

// Cuts at the first space or tab, so a text that starts with one becomes empty.
void StreamsPath::TruncateAtSpace() {
    for (size_t i = 0; i < m_text.size(); ++i) {
        if (IsBlank(m_text[i])) {
            m_text.resize(i);
            return;
        }
    }
}

bool StreamsPath::FindExtensionDot(const wchar_t* text, size_t* index) {
    if (!text || !*text) return false;
    const size_t dot = ExtensionDotOf(text);
    if (dot == std::wstring::npos) return false;
    // The index is written only on success, and may be null when just the answer matters.
    if (index) *index = dot;
    return true;
}

size_t StreamsPath::ExtensionDot() const { return ExtensionDotOf(m_text); }

std::wstring StreamsPath::Extension() const {
    size_t size = 0;
    const wchar_t* ext = ExtensionView(&size);
    return std::wstring(ext, size);
}

// Copies nothing: the pointer leads into m_text and holds only until the text changes. size must
// not be null. No dot, a final dot and an overlong extension all give length 0.
const wchar_t* StreamsPath::ExtensionView(size_t* size) const {
    const size_t dot = ExtensionDot();
    *size = 0;
    if (dot == std::wstring::npos || m_text.size() - dot - 1 >= kMaxExtension) return L"";
    *size = m_text.size() - dot - 1;
    return m_text.c_str() + dot + 1;
}

bool StreamsPath::GetExtension(wchar_t* buffer, size_t size) const { return QOVCopyText(buffer, size, Extension()); }

bool StreamsPath::GetExtension(char* buffer, size_t size) const {
    return QOVCopyText(buffer, size, QOVUtf8FromWide(Extension()));
}

bool StreamsPath::GetExtension(StreamsPath* extension) const {
    // Replaces the output's text, where Split would append to it.
    if (extension) extension->m_text = Extension();
    return true;
}

void StreamsPath::SetExtension(const wchar_t* extension) {
    // Copied before m_text is touched, so the argument may point into this path's own text.
    const std::wstring ext = extension ? extension : L"";
    const size_t dot = ExtensionDot();
    if (dot == std::wstring::npos) {
        m_text += L'.';
        m_text += ext;
    } else {
        // The dot stays, even for an empty extension: shot.dpx becomes "shot.".
        m_text.replace(dot + 1, std::wstring::npos, ext);
    }
}

void StreamsPath::SetExtension(const char* extension) { SetExtension(Widen(extension).c_str()); }

bool StreamsPath::HasExtension(const char* extension) const {
    size_t size = 0;
    const wchar_t* ext = ExtensionView(&size);
    const char* text = extension ? extension : "";
    // ASCII, as every extension a node registers is, compares without
    // widening.
    size_t i = 0;
    // Stops at the first difference, at the end of either text, or at the first non-ASCII byte.
    for (; i < size && text[i] != 0 && static_cast<unsigned char>(text[i]) < 0x80; ++i) {
        const wchar_t c = wchar_t(text[i]);
        if (ext[i] != c && ToUpper(ext[i]) != ToUpper(c)) return false;
    }
    // Stopped on ASCII or the terminator: a match needs both texts used up, so "dp" does not match
    // dpx.
    if (static_cast<unsigned char>(text[i]) < 0x80) return i == size && text[i] == 0;
    // A non-ASCII byte was met, so the whole text is widened and compared again from its start.
    const std::wstring wide = Widen(text);
    return EqualIgnoringCase(ext, size, wide.data(), wide.size());
}

bool StreamsPath::HasExtension(const StreamsPath& extension) const {
    size_t size = 0;
    const wchar_t* ext = ExtensionView(&size);
    return EqualIgnoringCase(ext, size, extension.m_text.data(), extension.m_text.size());
}

bool StreamsPath::IsSameExtension(const StreamsPath& other) const {
    size_t size = 0;
    size_t otherSize = 0;
    const wchar_t* ext = ExtensionView(&size);
    const wchar_t* otherExt = other.ExtensionView(&otherSize);
    return EqualIgnoringCase(ext, size, otherExt, otherSize);
}

bool StreamsPath::GetSequenceNumber(int64_t* number, int* digits) const {
    int64_t value = 0;
    int count = 0;
    const size_t dot = ExtensionDot();
    // Both outputs are zeroed before the first failure return, so they hold 0 when there is no
    // dot.
    if (number) *number = 0;
    if (digits) *digits = 0;
    if (dot == std::wstring::npos) return false;
    int64_t place = 1;
    // Reads from the last digit back, place growing tenfold: shot_0012.dpx gives 2, then 12, with
    // 4 digits. Stopping at i > 1 leaves out index 0, so 0001.dpx has 3 digits.
    for (size_t i = dot; i > 1 && IsDigit(m_text[i - 1]); --i) {
        // 18 digits always fit in 64 bits; longer runs are only counted.
        if (count < 18) {
            value += int64_t(m_text[i - 1] - L'0') * place;
            place *= 10;
        }
        ++count;
    }
    if (number) *number = value;
    if (digits) *digits = count;
    return true;
}

bool StreamsPath::SetSequenceNumber(int digits, int64_t number, bool replace) {
    if (digits < 0 || digits > kMaxSequenceDigits) return false;
    // Nothing to write and nothing to remove, so the number is not even checked.
    if (digits == 0 && !replace) return true;
    int64_t limit = 10;
    // One above the largest number that fits: 4 digits give 10000. With digits 0 the limit stays
    // 10, and with the most digits allowed it is far below the 64-bit maximum.
    for (int i = 1; i < digits; ++i) limit *= 10;
    if (number < 0 || number >= limit) return false;

    // The digits, written from the end; at least one unless both are 0.
    wchar_t formatted[24];
    size_t length = 0;
    for (int64_t rest = number; rest != 0 || length < size_t(digits); rest /= 10) {
        formatted[sizeof formatted / sizeof formatted[0] - 1 - length++] = wchar_t(L'0' + rest % 10);
    }
    const wchar_t* first = formatted + sizeof formatted / sizeof formatted[0] - length;

    // In place: stepping through a sequence renames its path once a frame.
    const size_t dot = ExtensionDot();
    // A dot at index 0 is not taken as the insertion point; the digits then go to the end of the
    // text.
    const size_t end = dot != std::wstring::npos && dot != 0 ? dot : m_text.size();
    size_t start = end;
    if (replace) {
        while (start > 1 && IsDigit(m_text[start - 1])) --start;
    }
    // For shot_0009.dpx and number 10 with 4 digits, start is 5 and end 9, so only 0009 is
    // exchanged for 0010. Without replace, start equals end and this is a plain insertion.
    m_text.replace(start, end - start, first, length);
    return true;
}

bool StreamsPath::AddToSequenceNumber(int64_t delta) {
    int64_t number;
    int digits;
    if (!GetSequenceNumber(&number, &digits)) return false;
    // Tests the sum by subtraction, since signed overflow in number + delta would be undefined.
    if ((delta > 0 && number > INT64_MAX - delta) || (delta < 0 && number < INT64_MIN - delta)) return false;
    return SetSequenceNumber(digits, number + delta, true);
}

void StreamsPath::StripSequenceNumber() {
    StreamsPath folder, name, extension;
    Split(&folder, &name, &extension);
    std::wstring& n = name.m_text;
    while (!n.empty() && (IsDigit(n.back()) || n.back() == L'_')) n.pop_back();
    const size_t sep = LastSeparator(m_text);
    std::wstring result;
    if (sep != std::wstring::npos) {
        result = folder.m_text;
        // Split drops the separator, so it is taken from the original text, which is unchanged
        // until the last line.
        result += m_text[sep];
    }
    result += n;
    // Asks for the dot rather than a non-empty extension, so a name ending in a dot keeps it.
    if (ExtensionDot() != std::wstring::npos) {
        result += L'.';
        result += extension.m_text;
    }
    m_text = result;
}
