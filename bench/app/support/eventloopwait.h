// Waiting on the GUI thread as the application does: in the event loop,
// woken by every posted event. QTest::qWaitFor sleeps up to 10 ms between
// passes of processEvents, so whatever an engine thread posts meanwhile
// (a preview's hand-off) waits for the sleep to end; a loop of bare
// processEvents calls keeps the GUI thread busy instead.
#pragma once

#include <functional>

// Looks at done every 10 ms until it holds or ms have passed; answers done.
bool waitInEventLoop(const std::function<bool()>& done, int ms);
