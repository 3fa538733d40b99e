/*
 * Checks the conversions between UTF-8 and wide text in both directions, and the copying of text
 * into fixed buffers. The table sends narrow text out and back, comparing the wide length on the
 * way, so a changed byte and a wrong split both show. One wide character per code point is
 * expected, even for U+1F3AC.
 */
#include "system/widetext.h"

#include <gtest/gtest.h>

#include <cstring>

// Every narrow text comes back byte for byte, valid UTF-8 or not; valid
// sequences become one wide character each, any other byte one escape.
TEST(QOVWideText, Utf8RoundTrip) {
    struct Case {
        // Printed on failure, since several texts are not readable UTF-8.
        const char* what;
        const char* text;
        size_t wideLength;
    };
    const Case cases[] = {
        {"ASCII", "abc", 3},
        {"two, three and four bytes", u8"\u00e9\u65e5\U0001f3ac", 3},
        {"lone continuation byte", "a\x80z", 3},
        {"truncated sequence", "a\xe6\x97", 3},
        {"overlong slash", "\xc0\xaf", 2},
        {"encoded surrogate", "\xed\xa0\x80", 3},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", 4},
        {"bad lead byte", "\xff\xfe", 2},
        {"empty", "", 0},
    };
    for (const Case& c : cases) {
        const std::wstring wide = QOVWideFromUtf8(c.text);
        EXPECT_EQ(wide.size(), c.wideLength) << c.what;
        EXPECT_EQ(QOVUtf8FromWide(wide), c.text) << c.what;
    }
    EXPECT_EQ(QOVWideFromUtf8(u8"\u00e9\u65e5"), std::wstring(L"\u00e9\u65e5"));
    // The limit counts wide characters, not bytes: two bytes would cover only the first character.
    EXPECT_EQ(QOVWideFromUtf8(u8"\u00e9\u65e5\U0001f3ac", 2).size(), 2u);
    EXPECT_TRUE(QOVWideFromUtf8(static_cast<const char*>(nullptr)).empty());

    // Code points UTF-8 cannot carry are written as U+FFFD.
    const wchar_t bad[] = {wchar_t(0xD800), wchar_t(0x110000), 0};
    EXPECT_EQ(QOVUtf8FromWide(bad), u8"\ufffd\ufffd");
}

TEST(QOVWideText, CopyIntoBuffers) {
    char buffer[4];
    // The size includes the terminator, so three characters exactly fill four.
    EXPECT_TRUE(QOVCopyText(buffer, sizeof buffer, std::string("abc")));
    EXPECT_STREQ(buffer, "abc");
    std::memset(buffer, 'x', sizeof buffer);
    // Text that does not fit leaves an empty string, not a shortened one.
    EXPECT_FALSE(QOVCopyText(buffer, sizeof buffer, std::string("abcd")));
    EXPECT_STREQ(buffer, "");
    EXPECT_FALSE(QOVCopyText(buffer, 0, std::string("")));
    EXPECT_EQ(buffer[0], '\0');
    wchar_t wide[2];
    EXPECT_TRUE(QOVCopyText(wide, 2, std::wstring(L"a")));
    EXPECT_FALSE(QOVCopyText(wide, 2, std::wstring(L"ab")));
    EXPECT_EQ(wide[0], L'\0');
}
