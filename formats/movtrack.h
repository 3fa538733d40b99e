// One track of a MOV file as the MOV node keeps it: the values of its
// header atoms, its sample description and its sample tables. The writer
// fills it while it writes media data and turns it into atoms when the file
// is finished; the reader fills it from the atoms of a file.
//
// A track is created zeroed; the node sets the values of its kind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The media handler ("hdlr" in "mdia") or data handler ("hdlr" in "minf").
struct MovHandlerRecord {
    uint32_t versionFlags = 0;
    uint32_t componentType = 0;      // "mhlr", "dhlr"
    uint32_t componentSubtype = 0;   // the track kind, or "alis"
    uint32_t manufacturer = 0;       // "appl"
    uint32_t flags = 0;
    uint8_t flagsMask[4] = {0, 0, 0, 0};
    std::string name;                // written as a counted string
};

// "tkhd".
struct MovTrackHeader {
    uint32_t versionFlags = 0;
    uint64_t creationTime = 0;       // seconds since 1904
    uint64_t modificationTime = 0;
    uint32_t trackId = 0;
    uint64_t duration = 0;           // movie time scale units
    uint16_t layer = 0;
    uint16_t alternateGroup = 0;
    uint16_t volume = 0;             // 8.8
    uint8_t matrix[36] = {};         // as in the file
    uint32_t width = 0;              // 16.16
    uint32_t height = 0;             // 16.16
};

// "mdhd".
struct MovMediaHeader {
    uint32_t versionFlags = 0;
    uint64_t creationTime = 0;
    uint64_t modificationTime = 0;
    uint32_t timeScale = 0;
    uint64_t duration = 0;           // media time scale units
    uint16_t language = 0;
    uint16_t quality = 0;
};

// "vmhd", and "gmin" (which adds the balance).
struct MovGraphicsHeader {
    uint32_t versionFlags = 0;
    uint16_t graphicsMode = 0;
    uint16_t opColor[3] = {0, 0, 0};
    uint16_t balance = 0;
};

// "tcmi".
struct MovTimecodeMediaInfo {
    uint32_t versionFlags = 0;
    uint16_t textFont = 0;
    uint16_t textFace = 0;
    uint16_t textSize = 0;
    uint16_t textColor[3] = {0, 0, 0};
    uint16_t backgroundColor[3] = {0, 0, 0};
    std::string fontName;
};

// The one sample description entry of a video or sound track.
struct MovSampleDescription {
    uint32_t dataFormat = 0;
    uint16_t dataReferenceIndex = 0;
    uint16_t version = 0;
    uint16_t revision = 0;
    uint32_t vendor = 0;

    // Video.
    uint32_t temporalQuality = 0;
    uint32_t spatialQuality = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t horizontalResolution = 0;   // 16.16
    uint32_t verticalResolution = 0;     // 16.16
    uint32_t dataSize = 0;
    uint16_t frameCount = 0;
    uint8_t compressorName[32] = {};     // counted string as in the file
    uint16_t depth = 0;
    uint16_t colorTableId = 0;           // 0xFFFF: none
    uint8_t fieldCount = 0;              // "fiel"
    uint8_t fieldOrdering = 0;
    uint32_t paspHorizontal = 0;         // "pasp"
    uint32_t paspVertical = 0;

    // Sound.
    uint16_t channels = 0;
    uint16_t sampleSize = 0;
    uint16_t compressionId = 0;          // 0xFFFF (-1) as written
    uint16_t packetSize = 0;
    uint32_t sampleRate = 0;             // 16.16
    uint32_t samplesPerPacket = 0;       // the four version-1 words
    uint32_t bytesPerPacket = 0;
    uint32_t bytesPerFrame = 0;
    uint32_t bytesPerSample = 0;
    uint32_t frmaFormat = 0;             // "frma" inside "wave"
    int byteOrder = 0;                   // "enda": 0 none, 1 big-endian, 2 little-endian
};

// One "tmcd" sample description.
struct MovTimecodeDescription {
    uint32_t flags = 0;                  // bit 0: drop frame
    uint32_t timeScale = 0;
    uint32_t frameDuration = 0;
    uint8_t numberOfFrames = 0;
    std::string name;
};

// "stsz": a fixed size with the sample count as the list's only element,
// or (fixed size 0) one size per sample.
struct MovSampleSizes {
    uint32_t fixedSize = 0;
    std::vector<uint32_t> sizes;
};

struct MovTimeToSample {
    uint32_t count = 0;
    uint32_t duration = 0;
};

struct MovSampleToChunk {
    uint32_t firstChunk = 0;             // 1-based
    uint32_t samplesPerChunk = 0;
    uint32_t descriptionId = 0;
};

// Read side: one "elst" entry.
struct MovEditEntry {
    int64_t duration = 0;
    int64_t mediaTime = 0;
    int64_t rate = 0;                    // 16.16
};

// Read side: one "ctts" entry: count samples whose composition time lies
// offset units after their decode time.
struct MovCompositionOffset {
    uint32_t count = 0;
    int32_t offset = 0;
};

// Read side: one chunk of a sound track (bytes of PCM data in the chunk,
// offset of the chunk within the track's PCM stream) or of a timecode track
// (the u32 read at the chunk, the chunk's file offset).
struct MovChunkEntry {
    int64_t count = 0;
    int64_t offset = 0;
};

// Read side: one "prfl" entry.
struct MovProfileEntry {
    uint32_t partId = 0;
    uint32_t featureCode = 0;
    uint32_t featureValue = 0;
};

struct MovTrack {
    uint32_t kind = 0;                   // kMovKindVideo ... kMovKindCaptions

    MovTrackHeader tkhd;
    MovMediaHeader mdhd;
    MovHandlerRecord handler;
    MovGraphicsHeader vmhd;
    MovGraphicsHeader gmin;
    MovTimecodeMediaInfo tcmi;

    MovSampleDescription sampleDescription;
    std::vector<MovTimecodeDescription> timecodeDescriptions;
    // A codec's own image description (86-byte header in host byte order,
    // then extension atoms in file order); empty unless supplied.
    std::vector<uint8_t> storedImageDescription;

    std::vector<int64_t> chunkOffsets;
    MovSampleSizes sampleSizes;
    std::vector<MovTimeToSample> timeToSample;
    std::vector<MovSampleToChunk> sampleToChunk;

    // Samples (video, timecode) or chunks (sound, captions) written so far.
    int64_t written = 0;
    // Timecode tracks: one sample whose duration grows.
    bool singleSample = false;
    // Caption tracks: the samples are CEA-708 caption data packets.
    bool cea708 = false;

    // Read side.
    std::vector<MovEditEntry> editList;
    std::vector<MovCompositionOffset> compositionOffsets;
    std::vector<MovChunkEntry> chunkTable;
    std::vector<uint32_t> syncSamples;
    std::vector<MovProfileEntry> profiles;

    // The number of samples of the size table.
    int64_t GetSampleCount() const;
    // Adds one sample of size bytes: appended to a per-sample table; with a
    // fixed size, counted when the size matches (or when it is the first
    // sample, whose size becomes the fixed size), else the table becomes a
    // per-sample one holding every sample so far.
    void AddSample(uint32_t size);
    // Adds count samples to a fixed-size table (sound).
    void AddFixedSamples(int64_t count);
    // The chunk offsets need 64 bits: the last one lies at 4 GiB or beyond.
    bool NeedsLargeOffsets() const;
};
