/*
 * Checks which window a title pattern selects and which requests the call then sends to the
 * desktop. The windows are created once and shared by every case; each case makes one call, then
 * collects the requests and compares them with the expected window.
 */
#include "system/qovwindow.h"

#include "tests/support/fakedesktop.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <vector>

using testsupport::FakeDesktop;
using testsupport::ScopedDisplay;

TEST(QOVActivateWindowByTitle, NoDisplayAnswersFalse) {
    ScopedDisplay none(nullptr);
    EXPECT_FALSE(QOVActivateWindowByTitle("*"));
    EXPECT_FALSE(QOVActivateWindowByTitle(nullptr));
}

TEST(QOVActivateWindowByTitle, FindsBySuffixOrWholeTitleAndActivates) {
    FakeDesktop desktop;
    if (!desktop.ok()) GTEST_SKIP() << "Xvfb could not be started";
    ScopedDisplay display(desktop.name().c_str());

    // Creation order matters: the "*" case expects this window, as the first one added.
    const Window first = desktop.AddWindow("Monitor settings", false);
    const Window monitor = desktop.AddWindow("System MONITOR", false, false);
    const Window tool = desktop.AddWindow("Capture Tool", true);
    // Drops whatever the setup produced, so the first case sees only its own requests.
    desktop.Collect();

    struct Case {
        const char* title;
        // The expected return value, true for a minimized window too, although nothing is
        // activated then.
        bool found;
        Window activated;  // 0: none
        Window mapped;     // 0: none
    };
    const Case cases[] = {
        {"*monitor", true, monitor, 0},             // passes over "Monitor" at the start
        {"monitor settings", true, first, 0},       // whole title, any case
        {"Monitor", false, 0, 0},                   // a whole title must match whole
        {"*", true, first, 0},                      // empty suffix: the first window
        {"*a much longer suffix than any title", false, 0, 0},
        {"capture tool", true, 0, tool},            // minimized: restored, focus untouched
        {"*tool", true, 0, tool},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QOVActivateWindowByTitle(c.title), c.found) << c.title;
        const FakeDesktop::Requests r = desktop.Collect();
        // Comparing whole lists makes a repeated or additional request fail as well as a missing
        // one.
        EXPECT_EQ(r.activated, c.activated ? std::vector<Window>{c.activated} : std::vector<Window>{}) << c.title;
        EXPECT_EQ(r.mapped, c.mapped ? std::vector<Window>{c.mapped} : std::vector<Window>{}) << c.title;
    }
}
