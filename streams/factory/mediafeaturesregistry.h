// The media-features registry: one process-wide StreamsDataMediaFeatures
// listing every file type, toolkit, video format and audio format that the
// built-in file nodes and the plug-in file nodes handle, in the order of
// the built-in classes (kStreamsFileClasses) and then of the plug-ins.
//
// It is built once, on first need, by whichever thread gets there first;
// the others wait for it. After that it does not change for the life of the
// process (plug-ins added to the folder later are not seen).
#pragma once

#include "streams/records/datamediafeatures.h"

#include <cstdint>

// Builds the registry when it has not been built: each added built-in
// class's capabilities, then the plug-in scan and each plug-in's
// capabilities; then every one-file-per-frame entry gets the companion
// audio extension "wav" and the "qovv" entry "qova". Always 0.
int BuildMediaRegistry();

// The registry: empty until BuildMediaRegistry, unchanged afterwards. Read
// it only after BuildMediaRegistry has answered on this thread; then any
// number of threads may read it.
const StreamsDataMediaFeatures& StreamsMediaRegistry();

// Whether BuildMediaRegistry has finished.
bool IsMediaRegistryBuilt();

// Counts the builds: what is derived from the registry and kept is derived
// again when this has changed.
uint64_t MediaRegistryGeneration();

// Tests: forgets the registry and the plug-in list, so the next
// BuildMediaRegistry builds again. Not while anything else uses them.
void ResetMediaRegistryForTesting();
