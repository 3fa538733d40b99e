// What file reader and writer nodes can do: file types, parsers (toolkits),
// video and audio formats, and information lines. The media-features
// registry is one record of this class holding what every file node
// offers.
//
// Element n of a list property addresses entry n of its list:
//   1  file type: class name of the node that handles it (path)
//   2  file type: extension, "mov" (path)
//   3  file type: description, "MOV File" (path)
//   4  file type: flags (32-bit, read back sign-extended)
//   5  file type: companion audio extension (path)
//   6  number of file types (QueryType64)
//   7  toolkit: class name (path)
//   8  toolkit: description, "RED File Parser" (path)
//   9  number of toolkits
//  10  video format: class name (path)
//  11  video format: extension (path)
//  12  video format: four-character code (32-bit, zero-extended)
//  13  video format: description of the code (path)
//  14  number of video formats
//  15 to 18  audio format: as 10 to 13
//  19  number of audio formats
//  20  information line, "libtiff library found" (path)
//  21  number of information lines
//
// SetType64 of 4, 12 or 17 sets element 0 (QueryType64 reads it).
//
// A setter first makes entry n exist: the list grows to n + 1 entries, new
// ones empty, at most 1024 (n of 1024 or more answers 8 and changes nothing).
// A reader answers 8 for an entry beyond its list and leaves the output
// untouched. Writers append by using the current count as the element.
#pragma once

#include "streams/core/entrylist.h"
#include "streams/core/streamsdata.h"

// File-type flags (property 4).
enum StreamsFileTypeFlag : int32_t {
    kFileTypeWrite = 0x01,
    kFileTypeRead = 0x02,
    kFileTypeMovie = 0x04,
    kFileTypeAudio = 0x08,
    kFileTypeCompanionAudio = 0x10,  // the audio lives in a companion file
    kFileTypeCaptions = 0x20,
    kFileTypeStill = 0x40,           // a single still image when reading
    kFileTypePerFrame = 0x80,        // one file per frame (image sequences)
};

class extEntry {
public:
    virtual ~extEntry() = default;
    StreamsPath className;
    StreamsPath extension;
    StreamsPath description;
    int32_t flags = 0;
    StreamsPath companion;
};

class toolkitEntry {
public:
    virtual ~toolkitEntry() = default;
    StreamsPath className;
    StreamsPath description;
};

class videoEntry {
public:
    virtual ~videoEntry() = default;
    StreamsPath className;
    StreamsPath extension;
    uint32_t fourcc = 0;
    StreamsPath description;
};

class audioEntry {
public:
    virtual ~audioEntry() = default;
    StreamsPath className;
    StreamsPath extension;
    uint32_t fourcc = 0;
    StreamsPath description;
};

class StreamsDataMediaFeatures : public StreamsData {
public:
    // Property indexes; the numbers are the contract with plug-ins and
    // stored files.
    enum Property : int {
        FileTypeNode = 1,
        FileTypeExtension = 2,
        FileTypeDescription = 3,
        FileTypeFlags = 4,
        FileTypeAudioExtension = 5,
        FileTypeCount = 6,
        ToolkitNode = 7,
        ToolkitDescription = 8,
        ToolkitCount = 9,
        VideoNode = 10,
        VideoExtension = 11,
        VideoFourcc = 12,
        VideoDescription = 13,
        VideoCount = 14,
        AudioNode = 15,
        AudioExtension = 16,
        AudioFourcc = 17,
        AudioDescription = 18,
        AudioCount = 19,
        Info = 20,
        InfoCount = 21,
    };

    StreamsDataMediaFeatures();
    // Every list and the time stamp.
    StreamsDataMediaFeatures(const StreamsDataMediaFeatures& other);
    StreamsDataMediaFeatures& operator=(const StreamsDataMediaFeatures& other);

    int SetTypePathN(int index, const StreamsPath& value, int n) override;
    int SetType64N(int index, int64_t value, int n) override;
    int SetType64(int index, int64_t value) override;
    int QueryTypePathN(int index, StreamsPath& value, int n) override;
    int QueryType64N(int index, int64_t& value, int n) override;
    int QueryType64(int index, int64_t& value) override;
    // Every entry through the accessors, list by list in property order,
    // then the time stamp.
    int CopyProperties(StreamsData* source, StreamsData* destination) override;

    // Empty lists.
    virtual void Reset();
    // Makes entry n of the property's list exist: 8 for n outside 0 to 1023
    // or a property that names no list.
    virtual int EnsureEntry(int property, int n);
    // 0 when entry n exists in the property's list, else 8; a count
    // property passes element 0 only.
    virtual int CheckEntry(int property, int n);

    // Appends every entry of the five lists, in order, to the end of the
    // registry's lists. When any of them would grow beyond 1024 entries,
    // nothing is appended and 8 is answered.
    int AppendTo(StreamsDataMediaFeatures& registry) const;

private:
    static const StreamsPropertyTable& Table();

    struct Lists {
        StreamsEntryList<extEntry> types;
        StreamsEntryList<toolkitEntry> toolkits;
        StreamsEntryList<videoEntry> video;
        StreamsEntryList<audioEntry> audio;
        StreamsEntryList<StreamsPath> lines;
    };

    // The list a property addresses, as its count (-1 for none).
    int ListCount(int property) const;

    Lists m_lists;
};
