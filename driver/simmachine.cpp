/*
 * Turns two environment variables into a simulated set of cards and, on request, a tape deck
 * attached to one of them. SimPlanMachine only parses text into a plan, SimBuildMachine resets the
 * simulator and carries the plan out, and SimStartMachineFromEnvironment runs both once per
 * process. Bad input does not stop the start: each step adds a message to a list of problems,
 * printed at the end.
 */
#include "driver/simmachine.h"

#include "driver/sim/simconfig.h"
#include "driver/sim/simformat.h"
#include "driver/sim/simsystem.h"
#include "driver/vtr/vtrdeck.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

constexpr const char* kCardsVariable = "MERROW_SIM_CARDS";
constexpr const char* kDeckVariable = "MERROW_SIM_VTR";
constexpr const char* kBlanks = " \t\r\n\v\f";

bool IsSet(const char* value) { return value && *value; }

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The tape format whose rate is the input's: 29.97 drop frame where the
// input counts drop frame. False for a rate no tape runs at.
bool TapeFormatForInput(const SimInputConfig& input, VtrFormat* format) {
    uint32_t reg0 = 0;
    bool quad = false;
    if (input.format == 0 || !SimFormatRegisters(input.format, &reg0, &quad)) return false;
    const SimVideoTiming timing = SimDeriveTiming(reg0, quad ? 8u : 0u);
    if (!timing.valid) return false;
    for (VtrFormat f : kVtrFormats) {
        const VtrRate rate = VtrRateOf(f);
        // Cross-multiplied to compare the fractions exactly, even unreduced: 25/1 equals
        // 25000/1000 because 25 x 1000 = 25000 x 1.
        if (uint64_t(rate.num) * timing.frameRateDen != timing.frameRateNum * rate.den) continue;
        // Drop frame counts only at 1001-based rates, so an input flagged for it at 25/1 still
        // matches the tape format without drop.
        if (rate.drop != (input.dropFrame && rate.den == 1001)) continue;
        *format = f;
        return true;
    }
    return false;
}

}  // namespace

// Unset or empty cards give one heron, so a machine without cards has to be asked for with "none".
// For "heron, foo,,none" the plan holds only heron, with three problems: the blanks around foo,
// the unknown name foo and the empty part.
SimMachinePlan SimPlanMachine(const char* cards, const char* vtr) {
    SimMachinePlan plan;
    if (!IsSet(cards)) {
        plan.presets.push_back("heron");
    } else {
        const std::string list = cards;
        size_t start = 0;
        for (;;) {
            const size_t comma = list.find(',', start);
            const std::string part = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            const size_t first = part.find_first_not_of(kBlanks);
            if (first == std::string::npos) {
                plan.problems.push_back(std::string(kCardsVariable) + ": empty part " + Quoted(part) + " skipped");
            } else {
                // Trims both ends: in " crest " the first character kept is at 1 and the last at
                // 5, giving length 5.
                const std::string name = part.substr(first, part.find_last_not_of(kBlanks) - first + 1);
                if (name != part) {
                    plan.problems.push_back(std::string(kCardsVariable) + ": blanks around " + Quoted(name) +
                                            " dropped");
                }
                SimCardConfig config;
                if (name == "none") {
                } else if (SimCardConfig::Preset(name, &config)) {
                    plan.presets.push_back(name);
                } else {
                    plan.problems.push_back(std::string(kCardsVariable) + ": no card preset " + Quoted(name) +
                                            " (heron, crest, oem, brio, none), skipped");
                }
            }
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    if (IsSet(vtr)) {
        char* end = nullptr;
        // strtol sets errno on overflow but does not clear it on success, so an old error would
        // look like a bad number.
        errno = 0;
        const long number = std::strtol(vtr, &end, 10);
        // The whole text must be a number, so "2x" is refused. It counts from 1 through the
        // accepted presets, not the parts of the list: with "foo,crest", 1 means crest.
        if (errno != 0 || end == vtr || *end != '\0' || number < 1 || number > long(plan.presets.size())) {
            plan.problems.push_back(std::string(kDeckVariable) + ": " + Quoted(vtr) + " names no card (" +
                                    std::to_string(plan.presets.size()) + " present), no deck");
        } else {
            plan.deckCard = int(number);
        }
    }
    return plan;
}

// Returns null when no deck was asked for or it could not be set up; the cards added stay in
// either case. The caller owns the deck, and problems must not be null.
std::unique_ptr<VtrDeck> SimBuildMachine(const SimMachinePlan& plan, std::vector<std::string>* problems) {
    SimSystem& sim = SimSystem::Get();
    sim.Reset();
    std::vector<SimCardId> ids;
    std::vector<SimCardConfig> configs;
    for (const std::string& preset : plan.presets) {
        SimCardConfig config;
        SimCardConfig::Preset(preset, &config);
        config.strict = false;
        const SimCardId id = sim.AddCard(config);
        if (id == 0) {
            problems->push_back("card preset " + Quoted(preset) + " was refused");
            // Skips both lists, so ids and configs keep matching positions.
            continue;
        }
        ids.push_back(id);
        configs.push_back(config);
    }
    if (plan.deckCard < 1) return nullptr;
    // Can happen although the plan checked the number, because refused cards make the list
    // shorter.
    if (plan.deckCard > int(ids.size())) {
        problems->push_back("no card " + std::to_string(plan.deckCard) + " for the deck");
        return nullptr;
    }
    const SimInputConfig& input = configs[plan.deckCard - 1].inputs[0];
    VtrTapeConfig tape;
    if (!TapeFormatForInput(input, &tape.format)) {
        problems->push_back("input 1 of card " + std::to_string(plan.deckCard) +
                            " runs at no tape rate, no deck");
        return nullptr;
    }
    auto deck = std::make_unique<VtrDeck>();
    deck->InsertTape(tape);
    if (!deck->AttachToCard(ids[plan.deckCard - 1], 1)) {
        deck->DetachFromCard();
        problems->push_back("the deck could not be cabled to card " + std::to_string(plan.deckCard));
        return nullptr;
    }
    return deck;
}

void SimStartMachineFromEnvironment() {
    static std::once_flag once;
    std::call_once(once, [] {
        const char* cards = std::getenv(kCardsVariable);
        const char* vtr = std::getenv(kDeckVariable);
        // With neither variable set, the simulator is left untouched. The deck variable alone
        // still brings up the default card.
        if (!IsSet(cards) && !IsSet(vtr)) return;
        SimMachinePlan plan = SimPlanMachine(cards, vtr);
        // Made after the simulator, so that it goes first at exit, while the
        // cards it is cabled to still exist.
        SimSystem::Get();
        static std::unique_ptr<VtrDeck> deck;
        // The build appends to the same plan it reads. That works because its loop walks
        // plan.presets, never plan.problems.
        deck = SimBuildMachine(plan, &plan.problems);
        for (const std::string& problem : plan.problems) std::fprintf(stderr, "simulated driver: %s\n", problem.c_str());
    });
}
