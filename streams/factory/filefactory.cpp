/*
 * Turns a class name or a file path into a file node. Constructors sit in a locked map;
 * CreateStreamsFile copies one out, runs it, then looks for a plug-in of the same name.
 * OpenStreamsFile connects the node and opens it, and ChooseStreamsFile walks a kept list of the
 * registry's file types, calling OpenStreamsFile on each match until one opens. The candidates of
 * one choice share the caller's I/O node, so Rewind has to succeed between two attempts.
 */
#include "streams/factory/filefactory.h"

#include "streams/records/dataclip.h"
#include "streams/records/datacontrol.h"
#include "streams/io/iofile.h"
#include "streams/factory/mediafeaturesregistry.h"
#include "streams/plugin/pluginnode.h"
#include "streams/plugin/pluginrecord.h"
#include "streams/plugin/pluginscan.h"
#include "system/widetext.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

const char* const kStreamsFileClasses[kStreamsFileClassCount] = {
    "StreamsFileAvi",   "StreamsFileBmp",  "StreamsFileCin",  "StreamsFileDpx",   "StreamsFileMov",
    "StreamsFileTga",   "StreamsFileWav",  "StreamsFileQt",   "StreamsFileMagick", "StreamsFileFF",
    "StreamsFileScc",   "StreamsFileRawA", "StreamsFileRawV", "StreamsFileMcRef", "StreamsFileLibTiff",
    "StreamsFileRed",
};

namespace {

std::mutex& ClassesMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, StreamsFileConstructor>& Classes() {
    static std::map<std::string, StreamsFileConstructor> classes;
    return classes;
}

bool IsBuiltInName(const char* name) {
    for (const char* builtIn : kStreamsFileClasses) {
        if (std::strcmp(builtIn, name) == 0) return true;
    }
    return false;
}

// Hands out a copy made under the lock, so the constructor runs with the mutex free and may itself
// create file nodes without a deadlock. An unknown name gives an empty function, which tests
// false.
StreamsFileConstructor ConstructorOf(const std::string& name) {
    std::lock_guard<std::mutex> lock(ClassesMutex());
    auto found = Classes().find(name);
    return found == Classes().end() ? StreamsFileConstructor() : found->second;
}

std::string Utf8(const StreamsPath& path) { return QOVUtf8FromWide(path.GetWide()); }

// The plug-in node for the library at path, loaded; null when it does not
// load.
StreamsLib* LoadPlugin(const StreamsPath& path) {
    // Owned here until Set succeeds, so the failure path frees the node; release then passes it to
    // the caller.
    std::unique_ptr<StreamsLibDynlib> node(new (std::nothrow) StreamsLibDynlib);
    if (!node) return nullptr;
    StreamsDataDynlib record;
    record.SetTypePath(StreamsDataDynlib::Path, path);
    if (node->Set(&record) != STREAMS_OK) {
        node->Close();
        return nullptr;
    }
    return node.release();
}

// One file-type entry of the registry, as the chooser needs it.
struct Candidate {
    StreamsPath className;
    StreamsPath extension;  // without a leading "."
    int64_t flags;
};

std::vector<Candidate> ReadCandidates() {
    // Only the registry's readers are used: it is shared between threads.
    auto& registry = const_cast<StreamsDataMediaFeatures&>(StreamsMediaRegistry());
    std::vector<Candidate> candidates;
    int64_t count = 0;
    if (registry.QueryType64(StreamsDataMediaFeatures::FileTypeCount, count) != STREAMS_OK) return candidates;
    for (int i = 0; i < count; ++i) {
        Candidate c{StreamsPath(), StreamsPath(), 0};
        if (registry.QueryTypePathN(StreamsDataMediaFeatures::FileTypeExtension, c.extension, i) != STREAMS_OK) {
            continue;
        }
        std::wstring ext = c.extension.GetWide();
        // Only one leading dot goes: ".mov" becomes "mov", and "." becomes empty and is skipped
        // below.
        if (!ext.empty() && ext[0] == L'.') ext.erase(0, 1);
        // An entry without an extension matches no file.
        if (ext.empty()) continue;
        c.extension.Set(ext.c_str());
        registry.QueryTypePathN(StreamsDataMediaFeatures::FileTypeNode, c.className, i);
        registry.QueryType64N(StreamsDataMediaFeatures::FileTypeFlags, c.flags, i);
        candidates.push_back(c);
    }
    return candidates;
}

// The candidates of the registry as last built. Read once per build, not
// once per choice: an image sequence chooses its reader for every frame.
std::shared_ptr<const std::vector<Candidate>> Candidates() {
    static std::mutex mutex;
    static std::shared_ptr<const std::vector<Candidate>> kept;
    static uint64_t keptGeneration = 0;
    std::lock_guard<std::mutex> lock(mutex);
    const uint64_t generation = MediaRegistryGeneration();
    // The null test makes the first call read the registry whatever the generation. An empty
    // result is still a non-null vector, so it is kept too.
    if (!kept || keptGeneration != generation) {
        kept = std::make_shared<const std::vector<Candidate>>(ReadCandidates());
        keptGeneration = generation;
    }
    // The caller shares ownership, so a list it is still walking outlives its replacement by
    // another thread.
    return kept;
}

// The class the clip's settings choose for path's extension; empty when
// none.
StreamsPath ExplicitClass(StreamsLib* clip, const StreamsPath& path) {
    StreamsPath chosen;
    if (!clip) return chosen;
    StreamsDataClip settings;
    if (clip->Query(&settings) != STREAMS_OK) return chosen;
    StreamsPath extension;
    path.GetExtension(&extension);
    // Both sides are compared in upper case, so "mov" in the settings matches "MOV" in the path.
    extension.MakeUpper();
    int64_t pairs = 0;
    settings.QueryType64(StreamsDataClip::ExtensionCount, pairs);
    for (int i = 0; i < pairs; ++i) {
        StreamsPath wanted;
        if (settings.QueryTypePathN(StreamsDataClip::Extensions, wanted, i) != STREAMS_OK) continue;
        wanted.MakeUpper();
        if (wanted != extension) continue;
        StreamsPath className;
        // The first matching pair decides; a later duplicate counts only when this pair's node
        // name cannot be read.
        if (settings.QueryTypePathN(StreamsDataClip::NodeNames, className, i) == STREAMS_OK) return className;
    }
    return chosen;
}

// Takes back what a candidate that failed did to the shared I/O node. False
// when that could not be done: the next candidate would then write behind
// or over the failed one's bytes, and its file would not be whole.
bool Rewind(StreamsLib* io, bool writing) {
    if (!io) return true;
    if (writing) {
        // Only a writer's file is cut. A null request counts as reading, so the file is then just
        // moved back to 0.
        auto* file = dynamic_cast<StreamsIoFile*>(io);
        if (file && file->Truncate(0) != STREAMS_OK) return false;
    }
    StreamsDataControl start(StreamsDataControl::Command, kCommandGoTo, StreamsDataControl::Argument, 0);
    return io->Set(&start) == STREAMS_OK;
}

}  // namespace

int AddStreamsFileClass(const char* className, StreamsFileConstructor construct) {
    // The null test has to come first, since IsBuiltInName passes the name to strcmp.
    if (!className || !construct || !IsBuiltInName(className)) return STREAMS_NOT_SUPPORTED;
    std::lock_guard<std::mutex> lock(ClassesMutex());
    Classes()[className] = std::move(construct);
    return STREAMS_OK;
}

void ClearStreamsFileClassesForTesting() {
    std::lock_guard<std::mutex> lock(ClassesMutex());
    Classes().clear();
}

StreamsLib* CreateStreamsFile(const StreamsPath& className) {
    const std::string name = Utf8(className);
    StreamsLib* node = nullptr;
    if (StreamsFileConstructor construct = ConstructorOf(name)) node = construct();

    // The plug-in list may be read only once this flag is seen set: the build fills the list first
    // and sets the flag last.
    if (!IsMediaRegistryBuilt()) return node;
    for (const MediaDllInfo::Entry& plugin : StreamsPluginList().GetEntries()) {
        // The name need not be a built-in one: with node still null, a plug-in of that name is
        // returned all the same. Of several plug-ins with one name, the first that loads wins.
        if (name != plugin.name) continue;
        if (StreamsLib* replacement = LoadPlugin(plugin.path)) {
            delete node;
            return replacement;
        }
        // A plug-in that no longer loads takes nothing away.
    }
    return node;
}

StreamsLib* OpenStreamsFile(const StreamsPath& className, StreamsLib* clip, StreamsDataFile* request,
                            StreamsDataMedia* media, StreamsLib* io) {
    StreamsLib* node = CreateStreamsFile(className);
    if (!node) return nullptr;
    // Each step runs only while rc is STREAMS_OK, so the first failure skips the rest, Open
    // included, and ends in the cleanup below.
    int rc = node->Set(request);
    if (rc == STREAMS_OK && media) rc = node->Set(media);
    if (rc == STREAMS_OK) rc = node->SetConnection(io, StreamsFile::Connection::Io);
    StreamsLib* log = clip ? clip->GetConnection(StreamsLib::Connection::Log) : nullptr;
    if (log) {
        if (rc == STREAMS_OK) rc = node->SetConnection(log, StreamsLib::Connection::Log);
        if (rc == STREAMS_OK) node->SetVerbose(clip->GetVerbose());
    }
    if (rc == STREAMS_OK) rc = node->Open();
    if (rc == STREAMS_OK) return node;
    // Reached also when Open was never called, so a node's Close must cope with a node that is not
    // open.
    node->Close();
    delete node;
    return nullptr;
}

StreamsLib* ChooseStreamsFile(StreamsLib* clip, const StreamsPath& path, StreamsDataFile* request,
                              StreamsDataMedia* media, StreamsLib* io, int64_t* flags) {
    // Has to come before Candidates, which must not read the registry while it is being built.
    BuildMediaRegistry();
    const StreamsPath chosen = ExplicitClass(clip, path);
    const bool writing = request && request->GetType64(StreamsDataFile::Write) != 0;
    const std::shared_ptr<const std::vector<Candidate>> candidates = Candidates();
    // Pass 0 tries the chosen class only, pass 1 every entry with the extension, the chosen one
    // again included. With entries A, B, C and B chosen, the attempts are B, A, B, C; with no
    // choice they are A, B, C.
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 0 && chosen.IsEmpty()) continue;
        for (const Candidate& c : *candidates) {
            if (!path.HasExtension(c.extension)) continue;
            if (pass == 0 && c.className != chosen) continue;
            if (StreamsLib* node = OpenStreamsFile(c.className, clip, request, media, io)) {
                // Written on success only; after a null return the caller's value is unchanged.
                if (flags) *flags = c.flags;
                return node;
            }
            if (!Rewind(io, writing)) return nullptr;
        }
    }
    return nullptr;
}
