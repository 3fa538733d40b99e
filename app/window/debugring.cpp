/*
 * Calls the ring's attach from a unit including no Qt header itself.
 */
#include "app/window/debugring.h"

#include "system/debugshare.h"

namespace QMR {

int attachDebugRing() {
    return QOVDebugShare::Attach();
}

}  // namespace QMR
