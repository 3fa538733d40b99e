/*
 * Takes one register through a table of field writes: preset the whole register, write a field,
 * compare the full value held by the simulator, then read the field back through the card.
 */
#include "tests/card/support/registercases.h"

#include <gtest/gtest.h>

void CheckRegisterMasksAndShifts(CJUX2Card& card, SimCardId id, uint32_t reg) {
    struct Case {
        uint32_t before;
        uint32_t value;
        uint32_t mask;
        uint32_t shift;
        uint32_t after;
    };
    // Bits outside the mask must survive. In the second row 5 << 3 is 0x28; clearing 0x78 leaves
    // 0xFFFFFF87, and together they make 0xFFFFFFAF.
    const Case cases[] = {
        {0x00000000, 0x12345678, 0xFFFFFFFF, 0, 0x12345678},
        {0xFFFFFFFF, 0x5, 0x78, 3, 0xFFFFFFAF},
        {0x00000000, 0x1, 0x40, 6, 0x00000040},
        {0x12345678, 0xAB, 0xFF000000, 24, 0xAB345678},
        {0xFFFFFFFF, 0x0, 1u << 31, 31, 0x7FFFFFFF},
        {0x00000000, 0x2, 0x300000, 20, 0x00200000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "mask " << c.mask);
        ASSERT_TRUE(card.WriteRegister(reg, c.before));
        ASSERT_TRUE(card.WriteRegister(reg, c.value, c.mask, c.shift));
        EXPECT_EQ(SimSystem::Get().Reg(id, reg), c.after);
        // A start value that no row expects, so a read that stores nothing fails.
        uint32_t field = 0xDEAD;
        ASSERT_TRUE(card.ReadRegister(reg, &field, c.mask, c.shift));
        EXPECT_EQ(field, c.value);
    }
}
