// Conversion between the wide text of the base library and UTF-8.
//
// Wide text is wchar_t, one element per Unicode code point (UTF-32 on Linux).
// Narrow text is always UTF-8, whatever the process locale says: no call here
// depends on setlocale. A byte sequence that is not valid UTF-8 (a Linux file
// name may hold any bytes) is carried through as one wide character per bad
// byte, U+DC80 + byte, and written back as that same byte, so every narrow
// text survives the round trip unchanged.
#pragma once

#include <cstddef>
#include <string>

// At most maxChars wide characters are produced; the rest of the text is
// dropped. A null text gives an empty result.
std::wstring QOVWideFromUtf8(const char* text, size_t maxChars = std::wstring::npos);
std::wstring QOVWideFromUtf8(const std::string& text);

// Code points that UTF-8 cannot carry (other surrogates, values past
// U+10FFFF) are written as U+FFFD. A null text gives an empty result.
std::string QOVUtf8FromWide(const wchar_t* text);
std::string QOVUtf8FromWide(const std::wstring& text);

// Copies text into a caller's buffer of size bytes, terminated. A text that
// does not fit leaves an empty buffer (when size > 0) and answers false.
bool QOVCopyText(char* buffer, size_t size, const std::string& text);
bool QOVCopyText(wchar_t* buffer, size_t size, const std::wstring& text);
