/*
 * Builds the process-wide list of media features by creating each file node briefly, asking it for
 * its features and appending the answer. BuildMediaRegistry runs Build under a once-flag; the
 * built flag and the generation counter then tell the file factory that plug-ins may be consulted
 * and that lists derived earlier are stale.
 */
#include "streams/factory/mediafeaturesregistry.h"

#include "streams/factory/filefactory.h"
#include "streams/plugin/pluginnode.h"
#include "streams/plugin/pluginrecord.h"
#include "streams/plugin/pluginscan.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace {

constexpr int32_t kPerFrame = 0x80;

StreamsDataMediaFeatures& Registry() {
    static StreamsDataMediaFeatures registry;
    return registry;
}

std::atomic<bool>& Built() {
    static std::atomic<bool> built{false};
    return built;
}

std::atomic<uint64_t>& Generation() {
    static std::atomic<uint64_t> generation{0};
    return generation;
}

// Replaced only by the test reset, so a later build runs again.
std::unique_ptr<std::once_flag>& Once() {
    static std::unique_ptr<std::once_flag> once(new std::once_flag);
    return once;
}

// Each node fills a fresh record, so one whose Query fails adds nothing to the registry.
void Collect(StreamsLib* node, StreamsDataMediaFeatures& registry) {
    StreamsDataMediaFeatures features;
    features.Reset();
    if (node->Query(&features) == STREAMS_OK) features.AppendTo(registry);
}

void Build() {
    StreamsDataMediaFeatures& registry = Registry();
    registry.Reset();
    // The plug-in list is not consulted yet: the built flag is clear.
    for (const char* name : kStreamsFileClasses) {
        std::unique_ptr<StreamsLib> node(CreateStreamsFile(StreamsPath(name)));
        if (node) Collect(node.get(), registry);
    }

    ScanPluginDlls();
    for (const MediaDllInfo::Entry& plugin : StreamsPluginList().GetEntries()) {
        StreamsLibDynlib node;
        StreamsDataDynlib record;
        record.SetTypePath(StreamsDataDynlib::Path, plugin.path);
        if (node.Set(&record) == STREAMS_OK) Collect(&node, registry);
    }

    int64_t count = 0;
    registry.QueryType64(StreamsDataMediaFeatures::FileTypeCount, count);
    for (int i = 0; i < count; ++i) {
        int64_t flags = 0;
        if (registry.QueryType64N(StreamsDataMediaFeatures::FileTypeFlags, flags, i) == STREAMS_OK &&
            (flags & kPerFrame)) {
            registry.SetTypePathN(StreamsDataMediaFeatures::FileTypeAudioExtension, StreamsPath("wav"), i);
        }
        // Comes after the per-frame rule, so a "qovv" entry that also has that flag ends with
        // "qova", not "wav".
        StreamsPath extension;
        if (registry.QueryTypePathN(StreamsDataMediaFeatures::FileTypeExtension, extension, i) == STREAMS_OK &&
            extension == "qovv") {
            registry.SetTypePathN(StreamsDataMediaFeatures::FileTypeAudioExtension, StreamsPath("qova"), i);
        }
    }
    Generation().fetch_add(1, std::memory_order_relaxed);
    // Stored last with release order: a thread that sees true through IsMediaRegistryBuilt also
    // sees the finished registry, plug-in list and generation.
    Built().store(true, std::memory_order_release);
}

}  // namespace

int BuildMediaRegistry() {
    // Nothing that Build runs, node constructors included, may call this again: re-entering the
    // same once-flag deadlocks.
    std::call_once(*Once(), Build);
    return STREAMS_OK;
}

const StreamsDataMediaFeatures& StreamsMediaRegistry() { return Registry(); }

bool IsMediaRegistryBuilt() { return Built().load(std::memory_order_acquire); }

uint64_t MediaRegistryGeneration() { return Generation().load(std::memory_order_relaxed); }

// The generation is left alone on purpose of comparison: a list kept from build 1 is replaced
// after build 2, whereas a counter set back to 0 would reach 1 again and keep the stale list.
void ResetMediaRegistryForTesting() {
    Built().store(false);
    Registry().Reset();
    StreamsPluginList().Clear();
    Once().reset(new std::once_flag);
}
