/*
 * Tests the helpers for eight-character clip names: recognising special clips, comparing, filling,
 * cleaning and trimming, and writing bytes as hex text. The name helpers work in the caller's
 * buffer and report a null argument by a negative number.
 */
#include "deck/bklog.h"
#include "deck/bqwnames.h"
#include "tests/deck/support/deckstart.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(DeckClipNames, SpecialClips) {
    const struct {
        const char* name;
        int special;
    } cases[] = {
        {"::bars 1", 1}, {"::Special", 1}, {"::Bar", 0}, {"::VTR_TC", 1}, {"::edit", 1},
        {"Bars", 0},     {"", 0},          {nullptr, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BQWIsSpecialClip(c.name), c.special) << (c.name ? c.name : "(null)");
    }
}

TEST(DeckClipNames, CompareAndFill) {
    // Trailing spaces do not count, nor does anything after the eighth character. The answer is
    // not symmetric: a longer second name gives -11, a longer first name gives 1.
    const struct {
        const char* a;
        const char* b;
        int answer;
    } equal[] = {
        {"ABC", "ABC     ", 0}, {"ABCD", "ABC", 1}, {"ABC", "ABCD", -11}, {"ABC", "ABD", 1},
        {"ABCDEFGHIJ", "ABCDEFGHXX", 0}, {nullptr, "A", -1}, {"A", nullptr, -2}, {"", "", 0},
    };
    for (const auto& e : equal) {
        EXPECT_EQ(BQWNameEqual8(e.a, e.b), e.answer) << (e.a ? e.a : "null") << " / " << (e.b ? e.b : "null");
    }

    char field[16];
    std::memset(field, 'z', sizeof field);
    EXPECT_EQ(BQWPutName8(field, "A\tB"), 0);
    EXPECT_EQ(std::string(field, 9), std::string("A B     \0", 9));
    EXPECT_EQ(BQWPutName8(field, "LONGERTHAN8"), 0);
    EXPECT_STREQ(field, "LONGERTH");
    EXPECT_EQ(BQWPutName8(nullptr, "A"), -1);
    EXPECT_EQ(BQWPutName8(field, nullptr), -2);

    // The literal is split because \x01AB would be read as one escape. The first control byte
    // becomes "?", and from the second one on the field is blank.
    char text[16] = "\x01" "AB\x02XYZ";
    EXPECT_EQ(BQWCleanName(text, 0), 0);
    EXPECT_STREQ(text, "?AB     ");
    EXPECT_EQ(BQWCleanName(nullptr, 0), -1);

    // The byte 0xE9 must survive although it is negative where char is signed.
    char cut[32] = "name \t \xe9  \r\n";
    EXPECT_EQ(BQWCutName(cut, 0), 8);
    EXPECT_STREQ(cut, "name \t \xe9");
    char limited[32] = "abcdef  ";
    EXPECT_EQ(BQWCutName(limited, 4), 4);
    EXPECT_STREQ(limited, "abcd");

    char trim[16] = "ab \x01 ";
    BQWTrimRight(trim, 4);
    EXPECT_STREQ(trim, "ab");
}

TEST(DeckClipNames, ByteTraces) {
    FreshDeckStart();
    // The space ending the prefix is dropped before the bytes.
    char line[128] = "\nTX: ";
    const uint8_t bytes[] = {0x20, 0x01, 0xAB};
    BQWTraceBytes(line, bytes, 3);
    EXPECT_STREQ(line, "\nTX:20 01 AB ");
    const std::vector<std::string> texts = LogTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), "\nTX:20 01 AB ");
}
