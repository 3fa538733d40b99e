/*
 * Registers the file nodes, then scans the media registry for StreamsFileMov and rebuilds the
 * registry only when that name is absent; a failed registration returns before the registry is
 * touched.
 */
#include "tests/formats/support/filenodes.h"

#include "formats/registerfilenodes.h"
#include "streams/records/datamediafeatures.h"
#include "streams/factory/mediafeaturesregistry.h"
#include "system/widetext.h"

int RegisterFileNodesForTest() {
    const int registered = RegisterFileNodes();
    if (registered != STREAMS_OK) return registered;
    BuildMediaRegistry();
    auto& registry = const_cast<StreamsDataMediaFeatures&>(StreamsMediaRegistry());
    int64_t count = 0;
    registry.QueryType64(StreamsDataMediaFeatures::FileTypeCount, count);
    for (int i = 0; i < count; ++i) {
        StreamsPath name;
        if (registry.QueryTypePathN(StreamsDataMediaFeatures::FileTypeNode, name, i) == STREAMS_OK &&
            QOVUtf8FromWide(name.GetWide()) == "StreamsFileMov") {
            return STREAMS_OK;
        }
    }
    // Reached when no entry matched, which includes a count of 0.
    ResetMediaRegistryForTesting();
    BuildMediaRegistry();
    return STREAMS_OK;
}
