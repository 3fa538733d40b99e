// The I/O node of one file: a file node reads and writes its file only
// through the node at its StreamsFile::Connection::Io, which the clip
// creates and opens.
//
// Set takes the file request (StreamsDataFile: Path, Write, Read,
// DeleteOnClose, Unbuffered) and position commands (StreamsDataControl:
// the Command, v its Argument):
//   kCommandGoTo          move to v from the start
//   kCommandGoToRelative  move by v from the position
//   kCommandGoToFromEnd   move to the end + v
//   kCommandQueryPosition Argument := the position
//   kCommandQuerySize     Argument := the size recorded at open (the
//                         request's Size)
// Any other command, and any command while the file is closed, answers
// STREAMS_FILE_ERROR.
//
// Open modes: reading and writing creates or replaces the file; reading
// only opens an existing one; writing only creates or replaces it (and
// makes the folder the path names first, one level). Opened for reading,
// the request's Created, Modified (seconds since 1970) and Size receive
// the file's.
//
// Read and Write take a StreamsDataBuffer: up to its length (64-bit) from or
// to its address, the count in its Transferred. At least one byte moved
// answers 0, none STREAMS_FILE_ERROR; each call is one transfer of the file
// handle, so a short count means the end of the file or a failure.
//
// Used by one thread at a time.
#pragma once

#include "streams/records/datafile.h"
#include "streams/io/streamsio.h"
#include "system/qovfile.h"

#include <cstdint>

class StreamsDataBuffer;
class StreamsDataControl;

class StreamsIoFile : public StreamsIo {
public:
    StreamsIoFile();
    // Closes the file.
    ~StreamsIoFile() override;

    // "StreamsDataFile": a copy of the file request.
    int Query(StreamsData* record) override;
    int Set(StreamsData* record) override;
    using StreamsLib::Open;
    // STREAMS_FILE_ERROR when the file is already open, the request asks
    // for neither direction, or the file cannot be opened or examined.
    int Open() override;
    // Closes the handle and, when the request says so, deletes the file.
    // STREAMS_FILE_ERROR when the system reported a failure closing a file
    // that was open: what was written may not have reached the disk.
    int Close() override;
    int Read(StreamsData* record) override;
    int Write(StreamsData* record) override;

    // Cuts the file to size bytes; the position stays where it is. Only for
    // a file open for writing (else STREAMS_FILE_ERROR). The file factory
    // uses it to take back what a writer that failed half-way wrote.
    [[nodiscard]] virtual int Truncate(int64_t size);

    bool IsOpen() const { return m_file.IsOpen(); }

protected:
    bool WantsWriting();
    bool WantsReading();
    // The commands of the table above on an open file.
    [[nodiscard]] int Command(StreamsDataControl* control);
    // Up to count bytes at the handle's position, looping over the handle's
    // 32-bit transfers; stops at the first short one. Answers the bytes moved.
    int64_t ReadAll(void* buffer, int64_t count);
    int64_t WriteAll(const void* buffer, int64_t count);

    QOVFile m_file;
    StreamsDataFile m_request;
};
