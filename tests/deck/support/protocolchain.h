// The deck path as the application opens it, for the tests of the whole
// chain: the deck control node with the protocol classes registered, the
// status-polling protocol node, the deck core, the host callbacks, the
// serial node, its device node, the simulated card's port and the
// simulated VTR on it, at real time.
#pragma once

#include "deck/extinterface.h"
#include "deck/protocol/protocolnodes.h"
#include "streams/factory/protocolfactory.h"
#include "streams/factory/streamscontrol.h"
#include "streams/records/dataprotocolsetting.h"
#include "tests/deck/support/deckstart.h"
#include "tests/deck/support/protocolrig.h"
#include "tests/deck/support/serialchainrig.h"
#include "tests/deck/support/testchannel.h"

#include <memory>

class ProtocolChain : public ::testing::Test, public ProtocolCalls {
protected:
    StreamsLib* Target() override { return control.get(); }
    VtrDeck& Deck() override { return rig.Vtr(); }

    void SetUp() override {
        FreshDeckStart();
        MapComPorts(0, "");
        ExtResetForTests();
        ClearStreamsProtocolClassesForTesting();
        RegisterProtocolNodes();
        VtrOptions options = rig.Vtr().Options();
        options.cueOverhead = 100000000;
        options.cueSpeed = 100.0;
        options.preroll = 30;
        options.postroll = 15;
        rig.Vtr().SetOptions(options);
    }
    void TearDown() override {
        if (control) {
            control->Close();
            control.reset();
        }
        rig.Stop();
        ExtResetForTests();
        ClearStreamsProtocolClassesForTesting();
    }
    void StartChain(const SerialChainRig::Options& options = SerialChainRig::Options()) {
        ASSERT_TRUE(rig.Start(options)) << rig.Failure();
    }
    int OpenControl(uint8_t flag, StreamsDataProtocolSetting* settings = nullptr) {
        control = std::make_unique<StreamsControl>(flag);
        EXPECT_EQ(control->SetConnection(&rig.Serial(), StreamsControl::Connection::Serial), STREAMS_OK);
        if (settings) {
            EXPECT_EQ(control->Set(settings), STREAMS_OK);
        }
        return control->Open();
    }
    void OpenPolling(StreamsDataProtocolSetting* settings = nullptr) {
        ASSERT_EQ(OpenControl(StreamsControl::kSecondGeneration, settings), STREAMS_OK);
        ASSERT_TRUE(WaitFor([&] { return Status().status == kDeviceStatusOk; }, 3000));
        rig.Vtr().ClearLogs();
    }

    SerialChainRig rig;
    std::unique_ptr<StreamsControl> control;
};
