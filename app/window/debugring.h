// The process's debug ring, attached by the main window as it is built.
// Apart from the windows: the ring's block has a member named "slots",
// which Qt's headers make a macro, so no Qt header may come before it.
#pragma once

namespace QMR {

// QOVDebugShare::Attach: maps the shared ring; answers its result.
int attachDebugRing();

}  // namespace QMR
