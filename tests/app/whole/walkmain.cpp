// The walk is the application: a private X server as scripts/run.sh starts
// one (with a fixed resolution, so that fonts and layout match on every
// machine and pictures compare between runs), a temporary home, the
// simulated machine ("heron" with the deck on its RS-422 port and input 1,
// "crest" beside it), then the program's own start on the main thread in
// the theme the test names. The walk's tests run on a second thread and
// end with File > Exit, as a person leaves. One theme per process: each
// picture is what a start in that theme draws.
#include "app/style/qovthemes.h"
#include "tests/app/whole/walkprogram.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Theme {
    const char* test;  // the test's name ends with it
    const char* name;
    int number;
};
constexpr Theme kThemes[] = {{"Grey", "grey", QMR::kThemeGrey},
                             {"Dark", "dark", QMR::kThemeDark},
                             {"Slate", "slate", QMR::kThemeSlate}};

// The theme of the one test the filter names; null when it names none or
// more than one theme.
const Theme* themeOfFilter(const std::string& filter) {
    const Theme* found = nullptr;
    for (const Theme& theme : kThemes) {
        if (filter.find(theme.test) == std::string::npos) continue;
        if (found) return nullptr;
        found = &theme;
    }
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();

    const Theme* theme = themeOfFilter(testing::GTEST_FLAG(filter));
    if (!theme) {
        // A plain run walks each theme in a process of its own.
        int failures = 0;
        for (const Theme& each : kThemes) {
            const std::string command = std::string("'") + argv[0] + "' --gtest_filter='*." + each.test + "'";
            if (std::system(command.c_str()) != 0) ++failures;
        }
        return failures == 0 ? 0 : 1;
    }

    walk::machine().themeName = theme->name;
    SimMachinePlan plan;
    plan.presets = {"heron", "crest"};
    plan.deckCard = 1;
    return walk::runWalkProgram(argc, argv, theme->number, plan, [] {
        int walked = RUN_ALL_TESTS();
        if (!walk::machine().exited) {
            std::fprintf(stderr, "the walk did not end the program\n");
            walked = 1;
        }
        return walked;
    });
}
