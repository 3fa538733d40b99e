/*
 * Starts the QuickTime layer once for each of the two function-local statics and ends it when they
 * are destroyed; each object owns a DynlibQt of its own, so neither depends on the other's
 * lifetime.
 */
#include "streams/dynlib/toolkitavailability.h"

#include "streams/dynlib/dynlibqt.h"

#include <new>

StreamsQtInit::StreamsQtInit() {
    m_layer = new (std::nothrow) DynlibQt;
    if (!m_layer || !m_layer->Open() || m_layer->Initialize(0) != kQtOk) return;
    m_available = true;
    for (int32_t n = 0; n < DynlibQt::kEntryCount; ++n) m_layer->GetEntry(n);
    // The dispatcher's answers tell nothing the system acts on.
    int32_t state = 0;
    m_layer->Dispatch(kQtSelectorOpenSession, 0, 0);
    m_layer->Dispatch(kQtSelectorGetState, reinterpret_cast<intptr_t>(&state), 0);
    m_layer->Dispatch(kQtSelectorSetState, state, 0);
}

StreamsQtInit::~StreamsQtInit() {
    // The flag is set only after Initialize answered kQtOk, so a layer that failed to open or
    // initialise is deleted without Terminate.
    if (m_available) {
        m_layer->Dispatch(kQtSelectorCloseSession, 0, 0);
        m_layer->Terminate();
    }
    delete m_layer;
}

const StreamsQtInit& StreamsQtInitForFiles() {
    static const StreamsQtInit init;
    return init;
}

const StreamsQtInit& StreamsQtInitForCodecs() {
    static const StreamsQtInit init;
    return init;
}

const StreamsMcRefInit& StreamsMcRefAvailability() {
    static const StreamsMcRefInit init;
    return init;
}
