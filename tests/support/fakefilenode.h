// A stand-in for the file-format subsystem's reader and writer nodes, for
// tests that need the file factory to find real-looking file nodes.
//
// A FakeFileNode takes the class name of one of the built-in file node
// classes and registers what a spec says (file types, toolkit, formats), as
// a real node's constructor does. It reads and writes a small media file of
// its own: a 128-byte little-endian header that starts with the spec's
// four-character tag, then one chunk per record written (video frames,
// audio blocks, caption records), each a 24-byte chunk header and the
// record's bytes. The header's counts are rewritten in place when a writer
// closes, after the data, so a writer behaves like the formats that patch
// their header at the end. A reader accepts only files that carry its own
// tag, so two fakes registered for one extension tell their files apart.
// Like the real nodes, a node whose file types lack the audio flag (0x08)
// records no audio format in its files.
//
// Every step is logged (FakeFileEvents) so a test sees which nodes the
// factory made, in which order, and what each did.
#pragma once

#include "streams/io/streamsfile.h"

#include <cstdint>
#include <string>
#include <vector>

struct FakeFileType {
    std::string extension;
    std::string description;
    int32_t flags;
    std::string companion;
};

struct FakeFileSpec {
    // One of kStreamsFileClasses.
    std::string className;
    std::vector<FakeFileType> types;
    std::string toolkit;
    std::vector<uint32_t> videoFormats;
    std::vector<uint32_t> audioFormats;
    // The four characters the node's files start with.
    std::string tag = "FAKE";
    bool canRead = true;
    bool canWrite = true;
    // A failure on purpose, after this many bytes: OpenWrite writes them and
    // then answers STREAMS_BAD_DATA; OpenRead reads them (or fewer) and then
    // answers STREAMS_BAD_DATA. Negative: no failure.
    int64_t failAfterBytes = -1;
};

class FakeFileNode : public StreamsFile {
public:
    static constexpr int64_t kHeaderBytes = 128;
    static constexpr int64_t kChunkHeaderBytes = 24;

    explicit FakeFileNode(const FakeFileSpec& spec);
    // Closes (a writer finishes its file).
    ~FakeFileNode() override;

    using StreamsLib::Open;
    int Open() override;
    int Close() override;
    int OpenRead() override;
    int OpenWrite() override;
    // "StreamsDataVideoImage" (frame in property 6), "StreamsDataBlip"
    // (position in samples in property 3, bytes wanted in property 2),
    // "StreamsDataAncillary" (frame in property 2).
    int Read(StreamsData* record) override;
    int Write(StreamsData* record) override;

private:
    struct Chunk {
        uint32_t kind;
        int64_t index;
        int64_t offset;  // of the payload
        int64_t size;
    };

    int WriteHeader();
    int WriteChunk(uint32_t kind, int64_t index, const void* payload, int64_t size, const void* prefix,
                   int64_t prefixSize);
    const Chunk* FindChunk(uint32_t kind, int64_t index) const;
    int ReadVideo(StreamsData* record);
    int ReadAudio(StreamsData* record);
    int ReadAncillary(StreamsData* record);
    void Log(const char* what);
    // Whether the spec's file types say the file itself carries audio.
    bool HoldsAudio() const;

    FakeFileSpec m_spec;
    std::vector<Chunk> m_chunks;
    int64_t m_end = kHeaderBytes;
    int64_t m_frames = 0;
    int64_t m_audioSamples = 0;
    int64_t m_captions = 0;
};

// The spec of a stand-in that registers what the real node of that class
// registers (extensions, description, flags, toolkit; read-only where the
// real node is), with a tag of its own. A class that registers no file type
// of its own (QuickTime, the library-backed and the reference-file nodes)
// gives a spec without types.
FakeFileSpec StandardFakeFileSpec(const std::string& className);
// Registers the stand-ins of every class whose real node registers file
// types, so the factory sees the file types the program offers.
void RegisterStandardFakeFileNodes();

// Writes a fake media file that holds no records, tagged as given: what a
// reader of that tag accepts. False when the file could not be written.
bool WriteEmptyFakeFile(const std::string& path, const std::string& tag);

// Adds the spec's class to the file factory: each node it creates is a
// FakeFileNode of that spec. Answers the factory's answer.
int RegisterFakeFileNode(const FakeFileSpec& spec);

// "new StreamsFileMov", "open-read StreamsFileMov", "open-write ...",
// "refused ..." (a direction the spec does not allow), "failed ...",
// "close ...", in the order they happened, from every thread.
std::vector<std::string> FakeFileEvents();
void ClearFakeFileEvents();

// For one test: no file classes added, no registry, an empty plug-in
// folder of its own, no events; the same again afterwards.
class FakeFileFactoryScope {
public:
    FakeFileFactoryScope();
    ~FakeFileFactoryScope();
    FakeFileFactoryScope(const FakeFileFactoryScope&) = delete;
    FakeFileFactoryScope& operator=(const FakeFileFactoryScope&) = delete;

    // Scans this folder instead of the empty one.
    void SetPluginFolder(const std::string& folder);

private:
    std::string m_emptyFolder;
};
