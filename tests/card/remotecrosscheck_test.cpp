// The remote card-access client and the simulated card server were written
// apart; they must name every message kind alike.
#include "card/remotemessage.h"
#include "driver/sim/simcardserver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(RemoteCrossCheck, ClientAndServerNameEveryKindAlike) {
    for (uint32_t kind = 0; kind < JUX2Remote::kKindCount; ++kind) {
        SCOPED_TRACE(kind);
        ASSERT_NE(JUX2Remote::TypeName(kind), nullptr);
        ASSERT_NE(SimCardServer::TypeName(kind), nullptr);
        EXPECT_STREQ(JUX2Remote::TypeName(kind), SimCardServer::TypeName(kind));
    }
    EXPECT_EQ(JUX2Remote::TypeName(JUX2Remote::kKindCount), nullptr);
    EXPECT_EQ(SimCardServer::TypeName(JUX2Remote::kKindCount), nullptr);
    // The open handshake's names have these lengths in every version.
    const size_t lengths[4] = {22, 18, 46, 39};
    for (uint32_t kind = 0; kind < 4; ++kind) EXPECT_EQ(std::strlen(JUX2Remote::TypeName(kind)), lengths[kind]) << kind;
}

}  // namespace
