// Base of every media file reader and writer node.
//
// A file node holds the media description of its file, the file request,
// its capability record and its open state, and reaches the file only
// through the I/O node at its Connection::Io (the clip creates and opens that
// node): byte reads and writes with byte-order swapping, seeks, position and
// size. It never opens a file itself.
//
// A derived node writes its own class name ("StreamsFileMov" ...) in its
// constructor and registers what it handles in AddCapabilities
// (AppendFileType, AppendToolkit, AppendFormat ...), opens by the standard
// sequence
// (OpenSequence: OpenWrite when the request's Write is set, OpenRead when
// its Read is), and reads and writes "StreamsDataVideoImage",
// "StreamsDataBlip" and "StreamsDataAncillary" records. A writer finishes its
// file in Close and may announce the final size with SetFinalFileSize.
//
// Byte-order swap kinds: 0 none, 1 each 16-bit word, 2 each 32-bit word, 3
// each 64-bit word; any other value swaps nothing. Big-endian fields pass
// 1, 2 or 3 on this little-endian platform.
//
// Used by one thread at a time; the clip serialises calls into it.
#pragma once

#include "streams/records/datafile.h"
#include "streams/records/datamedia.h"
#include "streams/records/datamediafeatures.h"
#include "streams/core/streamslib.h"

#include <cstdint>

enum StreamsSwapKind : int { kSwapNone = 0, kSwap16 = 1, kSwap32 = 2, kSwap64 = 3 };

class StreamsFile : public StreamsLib {
public:
    struct Connection {
        enum : uint32_t {
            Log = 0,
            Io = 1,  // the I/O node that holds the file
        };
    };

    // Seconds from 1904-01-01 to 1970-01-01.
    static constexpr int64_t kSeconds1904To1970 = 2082844800;

    StreamsFile();
    // Does not close: a derived node's destructor closes it.
    ~StreamsFile() override;

    // "StreamsDataMedia", "StreamsDataFile", "StreamsDataMediaFeatures": a
    // copy of the member (the capabilities added first, on the first such
    // query); anything else STREAMS_NOT_SUPPORTED.
    int Query(StreamsData* record) override;
    // "StreamsDataMedia" and "StreamsDataFile" are copied in; the
    // capabilities cannot be set.
    int Set(StreamsData* record) override;
    using StreamsLib::Open;
    // StreamsLib::Open, then stamps the creation time and sets the media
    // description's CreationTime to it.
    int Open() override;
    int Close() override;
    int Read(StreamsData* record) override;
    int Write(StreamsData* record) override;
    int Do(StreamsData* in, StreamsData* out) override;

    // Parse an existing file / write the opening structures of a new one.
    // STREAMS_NOT_SUPPORTED here.
    virtual int OpenRead();
    virtual int OpenWrite();
    // Let a read file go / finish a written one; CloseSequence calls the one
    // the request asks for. Nothing to do here: STREAMS_OK.
    virtual int CloseRead();
    [[nodiscard]] virtual int CloseWrite();

    // Registration helpers. Texts are C strings; null texts are left out.
    // A new file-type entry at the end: extension, description, flags,
    // companion, and this node's class name (whose setter's answer is
    // answered).
    virtual int AppendFileType(const char* extension, const char* description, int32_t flags,
                               const char* companion);
    // A new toolkit entry at the end; STREAMS_NOT_SUPPORTED for a null text.
    virtual int AppendToolkit(const char* text);
    // A new entry at the end of the video (video true) or audio list, with
    // the code's description from the format table ("????" for a code the
    // table does not know).
    virtual int AppendFormat(bool video, const char* extension, uint32_t fourcc);
    // AppendFormat for each code in order; the last one's answer (0 for
    // none).
    virtual int AppendFormats(bool video, const char* extension, const uint32_t* fourccs, int count);
    // File-type entry 0 and toolkit entry 0.
    virtual void SetFileTypeAndToolkit(const char* extension, const char* description, int32_t flags,
                                       const char* toolkit);
    // The audio rows of the format table in table order, filling the audio
    // list from entry 0: a float row only when allowFloat, a big-endian row
    // only when allowBigEndian, a little-endian row only when
    // allowLittleEndian.
    virtual void AppendAudioFormats(const char* extension, bool allowBigEndian, bool allowLittleEndian,
                                    bool allowFloat);
    virtual void AppendVideoFormats(const char* extension, const uint32_t* fourccs, int count);
    // File-type entry index (extension, class name, description, flags).
    virtual void SetFileType(const char* extension, const char* description, int32_t flags, int index);
    // Toolkit entry 0.
    virtual void SetToolkit(const char* text);

    // Access to the file through the I/O node at Connection::Io.
    // The size the I/O node recorded at open; 0 on failure.
    virtual int64_t GetFileSize();
    // The I/O node's position; 0 on failure or without an I/O node.
    virtual int64_t GetFilePosition();
    // Reads length bytes and swaps them. True only when all of them were
    // read: a parser that needs the whole block never works on bytes that
    // were not read. bytesRead (may be null) receives the count read in
    // every case; what was read is swapped in whole words. A length of 0 is
    // true at once; a negative one, or no I/O node, false.
    [[nodiscard]] virtual bool ReadBuffer(void* destination, int64_t length, int swapKind,
                                          int64_t* bytesRead = nullptr);
    // Writes length bytes swapped. With inPlace, or swap kind 0, the
    // caller's bytes are swapped where they are and written in one piece;
    // otherwise they stay untouched and go out through an 8192-byte scratch
    // buffer. True only when every byte was written.
    [[nodiscard]] virtual bool WriteBuffer(const void* source, int64_t length, int swapKind, bool inPlace);
    // Seek's answers.
    static constexpr int64_t kSeekOk = 0;
    static constexpr int64_t kSeekFailed = -1;
    // From the start or from the current position; kSeekOk on success,
    // kSeekFailed otherwise (also without an I/O node).
    [[nodiscard]] virtual int64_t Seek(bool fromStart, int64_t offset);
    // Whole words only; a remainder is left as it is.
    virtual void SwapBytes(void* buffer, int64_t length, int swapKind);
    // A command of the I/O node (kCommandGoTo, kCommandGoToRelative,
    // kCommandQueryPosition, kCommandQuerySize, kCommandSetFinalSize); value
    // receives its Argument when the node answered STREAMS_OK, else 0.
    // STREAMS_WAS_NOT_OPEN without an I/O node; otherwise the I/O node's
    // answer.
    [[nodiscard]] virtual int FileControl(int32_t command, int64_t* value);
    // Command 38 with the size: the unbuffered I/O node cuts the file there
    // when it closes. STREAMS_NOT_SUPPORTED without an I/O node.
    [[nodiscard]] virtual int SetFinalFileSize(int64_t size);
    // Drops whatever lies behind `end` (bytes a failed write left): the
    // unbuffered I/O node when it closes, the buffered one at once.
    // STREAMS_FILE_ERROR when neither can.
    [[nodiscard]] int CutFileAt(int64_t end);

    bool IsOpenFlag() const { return m_isOpen; }
    bool IsReadyFlag() const { return m_isReady; }
    // Seconds since 1970 and since 1904 of the last Open; 0 before.
    int64_t GetCreationTime() const { return m_creationTime; }
    int64_t GetCreationTime1904() const { return m_creationTime1904; }

protected:
    // Registers the node's file types, toolkit and formats with the helpers
    // above. Run once, on the first query of the capability record, never
    // by the constructor: a node made to read or write one frame of a
    // sequence does not ask for them, and a sequence makes one a frame.
    // Nothing here.
    virtual void AddCapabilities();

    // The standard open sequence every derived Open follows: Open of this
    // class; STREAMS_ALREADY when the node is open; OpenWrite when the
    // request's Write is set, else OpenRead when its Read is;
    // success sets the open flag (and the ready flag when asked).
    [[nodiscard]] int OpenSequence(bool setReady);
    // The close every derived Close runs: STREAMS_WAS_NOT_OPEN when the
    // node is not open; otherwise CloseWrite when the request's Write is
    // set, else CloseRead when its Read is, then StreamsLib::Close, and the
    // open flag cleared. The first failure among them: a writer
    // that could not finish its file must say so.
    [[nodiscard]] int CloseSequence();
    bool WantsWriting() { return m_file.GetType64(StreamsDataFile::Write) != 0; }
    bool WantsReading() { return m_file.GetType64(StreamsDataFile::Read) != 0; }

    StreamsDataMedia m_media;
    StreamsDataFile m_file;
    StreamsDataMediaFeatures m_features;
    bool m_isOpen = false;
    bool m_isReady = false;
    int64_t m_creationTime = 0;
    int64_t m_creationTime1904 = 0;

private:
    bool m_capabilitiesAdded = false;
    // An audio or video list entry at n.
    int SetFormatEntry(bool video, int n, const char* extension, uint32_t fourcc);
};
