// A simulated card server on loopback for the card SDK's remote road, with
// the client pointed at it for the length of a test.
#pragma once

#include "card/remoteclient.h"
#include "driver/sim/simcardserver.h"
#include "tests/card/support/cardsim.h"

class RemoteCardTest : public CardSimTest {
protected:
    void SetUp() override {
        CardSimTest::SetUp();
        ASSERT_TRUE(server.Start());
        JUX2RemoteClient::SetPortForTesting(server.Port());
    }
    void TearDown() override {
        // Before the machine is emptied: the server holds handles on it.
        server.Stop();
        JUX2RemoteClient::SetPortForTesting(0);
        CardSimTest::TearDown();
    }

    SimCardServer server;
};
