// Input sent through the X server with xdotool while the application keeps
// running its event loop. A drag or a click that opens a modal box runs
// an event loop of its own inside the toolkit, so the test may not block
// on xdotool the way QProcess::execute does: the program would never see
// the pointer move it is waiting for.
#pragma once

#include <QStringList>

#include <functional>

namespace testsupport {

// Starts xdotool with arguments and serves events until it ends (20 s at
// the most), then until done answers true (10 s at the most). Answers
// whether xdotool ran to a clean end and done came true in time.
bool XdotoolWhileServing(const QStringList& arguments, const std::function<bool()>& done);

}  // namespace testsupport
