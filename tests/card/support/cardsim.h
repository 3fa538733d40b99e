// What the card SDK's tests share: an empty simulated machine per test on
// the stepped clock, and a card object that keeps the texts it would show.
#pragma once

#include "card/card.h"
#include "driver/sim/simsystem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

class CardSimTest : public ::testing::Test {
protected:
    void SetUp() override {
        SimSystem::Get().Reset();
        SimSystem::Get().SetClockMode(SimClockMode::kManual);
    }
    void TearDown() override {
        SimSystem::Get().ClearProcessTable();
        SimSystem::Get().Reset();
    }

    static SimSystem& sim() { return SimSystem::Get(); }

    // A card of a preset ("heron", "crest", "oem", "brio"), or of a model.
    static SimCardId AddPreset(const std::string& preset) {
        const SimCardId id = SimSystem::Get().AddCard(preset);
        EXPECT_NE(id, 0) << preset;
        return id;
    }
    static SimCardId AddModel(uint32_t deviceId, uint32_t boardType = 256) {
        const SimCardId id = SimSystem::Get().AddCard(SimCardConfig::ForModel(deviceId, boardType));
        EXPECT_NE(id, 0) << std::hex << deviceId;
        return id;
    }
};

// A card object whose DisplayError keeps the texts instead of showing them.
class TextKeepingCard : public CJUX2Card {
public:
    using CJUX2Card::CJUX2Card;
    bool DisplayError(const char* text) override {
        texts.emplace_back(text ? text : "");
        return true;
    }
    std::vector<std::string> texts;
};

// Milliseconds since construction.
class Stopwatch {
public:
    double Ms() const {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_start).count();
    }

private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};
