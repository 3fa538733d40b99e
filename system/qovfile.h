// A plain file handle for large sequential media files, optionally
// bypassing the system's cache.
#pragma once

#include <cstdint>
#include <string>

class QOVFile {
public:
    // Open flags. The creation disposition is formed from the first four
    // the way the callers have always combined them (create always 2,
    // create new 1, open existing 3, truncate existing 5, OR-ed together);
    // a combination that forms none of these is refused.
    static constexpr uint32_t kCreateAlways = 0x01;
    static constexpr uint32_t kCreateNew = 0x02;
    static constexpr uint32_t kTruncate = 0x04;
    static constexpr uint32_t kRead = 0x08;  // also: open an existing file
    static constexpr uint32_t kWrite = 0x10;
    static constexpr uint32_t kReadWrite = 0x20;

    // Open property: bypass the system cache (O_DIRECT). Transfers whose
    // buffer, position and length are 4096-aligned go straight to the disk;
    // any other transfer still works, through the cache, whose pages are
    // dropped again right after. Where the file system refuses O_DIRECT
    // (tmpfs on older kernels) every transfer takes that second road.
    static constexpr uint32_t kNoBuffering = 0x02;
    static constexpr uint32_t kDirectAlignment = 4096;

    QOVFile();
    ~QOVFile();

    QOVFile(const QOVFile&) = delete;
    QOVFile& operator=(const QOVFile&) = delete;

    // 2, or -2 when a file is already open, the name is empty, the flags
    // form no valid disposition or the system refuses. An open for reading
    // only takes a regular file: anything else (a named pipe, a socket, a
    // folder, a device) is refused at once, never waited on.
    int Open(const char* name, uint32_t flags, uint32_t properties);
    // Why the last Open the system refused failed (its error text, or the
    // kind of file a reader was refused); empty after a successful one.
    const std::string& OpenError() const { return m_error; }
    // -2 when no file is open or the system reported a failure; the handle
    // is released either way.
    int Close();
    bool IsOpen() const { return m_fd >= 0; }

    // Bytes transferred; 0 when no file is open or the first byte failed.
    uint32_t Read(void* buffer, uint32_t count);
    uint32_t Write(const void* buffer, uint32_t count);

    // 0 when no file is open.
    int64_t Tell();
    // origin 0 start, 1 current, 2 end; -11 for any other origin, -2 when
    // no file is open or the system refuses.
    int Seek(int64_t offset, int origin);
    // Unix seconds (truncated toward zero) and bytes; all three are zeroed
    // first. Where the file system keeps no creation time, the modification
    // time stands in for it.
    int GetFileInfo(int64_t* creationTime, int64_t* modificationTime, int64_t* size);
    // Cuts or extends the file to size bytes, as writers of whole blocks
    // need at the end. The position does not move.
    int SetFileSize(int64_t size);

    static int Delete(const char* name);

    // Tests: treat every file system as refusing O_DIRECT, so the fallback
    // can be exercised where the kernel accepts it everywhere.
    static void SimulateDirectIoRefusalForTesting(bool refuse);

private:
    template <bool kIsWrite>
    uint32_t Transfer(uint8_t* buffer, uint32_t count);
    bool SetDirectFlag(bool on);
    void DropFromCache(int64_t position, int64_t length);

    int m_fd;
    bool m_unbuffered;  // asked for kNoBuffering
    bool m_direct;      // O_DIRECT set on the descriptor
    int64_t m_position; // the descriptor's offset: this handle alone moves it
    std::string m_error;
};
