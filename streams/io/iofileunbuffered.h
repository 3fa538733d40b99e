// The I/O node for per-frame image files: the file is opened without the
// system's cache, so a capture writing thousands of frame files does not
// push everything else out of it.
//
// Transfers whose address and position are multiples of the 4096-byte block
// go straight to the disk in whole blocks; a read of a window's length or
// more that is off the block grid goes straight into the caller's memory
// through the system's cache, whose pages the handle drops behind it.
// Everything else goes through two cache windows of 256 blocks (1 MiB), each
// read as a whole, written back up to the last block holding data, and
// replaced least-recently-used first. A read whose rest of the file lies in
// the window holding its position always takes the window. A node opened
// only for reading loads its windows from the block of the position, with
// only the blocks a read needs where the rest of the file is longer than a
// window.
// The node keeps its own position; the file is cut to its final size when it
// is closed.
//
// The windows and the disk never disagree:
// - a direct write copies what it wrote into every window it overlaps, and a
//   direct read first writes back the windows it overlaps that hold changes;
// - a window's bytes past its valid ones are left over from earlier use and
//   are zeroed as they become valid (a hole, a gap before a write) or go to
//   the disk (the tail of the last block), so no old memory reaches the
//   file;
// - a window evicted to make room for a read is written back first;
// - reads stop at the end of the data written or found at open, never in
//   the padding that whole-window write-backs leave until the file is cut,
//   so a node opened for writing and reading reads back what it wrote.
//
// Set commands (v the Argument): kCommandGoTo position := v,
// kCommandGoToRelative position += v, kCommandGoToFromEnd position := the
// size recorded at open - v, kCommandQueryPosition Argument := position,
// kCommandSetFinalSize final size := v; the rest as StreamsIoFile
// (kCommandQuerySize: the size recorded at open). A position below 0 (or
// beyond 2^62) is refused with STREAMS_FILE_ERROR.
//
// The final size is the largest position any transfer reached, or the
// value of kCommandSetFinalSize (a writer that padded its last block announces the
// real end that way); later transfers raise it again.
#pragma once

#include "streams/io/bufferio.h"
#include "streams/io/iofile.h"

#include <cstdint>
#include <memory>

class StreamsIoFileUnbuffered : public StreamsIoFile {
public:
    static constexpr int64_t kBlockSize = 4096;

    StreamsIoFileUnbuffered();
    // Closes the file (windows written back, file cut).
    ~StreamsIoFileUnbuffered() override;

    using StreamsLib::Open;
    // Asks for the file without system buffering, then opens it.
    int Open() override;
    // Opened for writing: writes both windows back and cuts the file to its
    // final size. STREAMS_FILE_ERROR when either failed: the file is not
    // what was written.
    int Close() override;
    int Set(StreamsData* record) override;
    int Read(StreamsData* record) override;
    int Write(StreamsData* record) override;
    // Also drops what the windows hold beyond size; the final size becomes
    // size.
    int Truncate(int64_t size) override;

    // position := the value when the request asks for reading or writing.
    // STREAMS_FILE_ERROR for a position the node refuses (see above).
    [[nodiscard]] virtual int SetPosition(int64_t position);
    // Writes the window back when it holds changes (its valid bytes, in whole
    // blocks, from its file offset). True when there was nothing to write or
    // every byte was written; either way the window holds no changes
    // afterwards.
    [[nodiscard]] virtual bool FlushCache(int window);
    // Loads the window that holds position: its offset is position rounded
    // down to the window length; a window's worth is read from there. whole:
    // the window counts as entirely valid, zeros where the file had nothing;
    // otherwise it holds the file's data, and zeros up to the end of what
    // this node wrote (a hole another window's changes will fill). False when the
    // window does not exist or the handle cannot be moved there.
    [[nodiscard]] virtual bool FillCache(int64_t position, int window, bool whole);

    int64_t GetPosition() const { return m_position; }
    int64_t GetFinalSize() const { return m_finalSize; }

private:
    static constexpr int kWindows = 2;
    // A part load's least length: a reader's next small read mostly lies
    // close behind its last.
    static constexpr int64_t kPartLoadBlocks = 16;

    // Creates the window on first use; false when memory ran out.
    [[nodiscard]] bool EnsureWindow(int window);
    // The window that holds the file offset in its range, -1 when none.
    int WindowCovering(int64_t position) const;
    // The window whose valid bytes hold the file offset, -1 when none.
    int WindowHolding(int64_t position) const;
    // Reads count bytes from offset into the window, which then holds what
    // the file had there and no changes. False (the window empty) when the
    // handle cannot be moved there.
    [[nodiscard]] bool LoadWindow(int window, int64_t offset, int64_t count);
    // A node that only reads: loads the window from the block that holds
    // position, with the rest of the file when that fits the window, else
    // with the blocks up to position + wanted (at least kPartLoadBlocks, at
    // most the window). False when the handle cannot be moved there.
    [[nodiscard]] bool LoadForReading(int64_t position, int64_t wanted, int window);
    // The window to load next: one never loaded, else the least recently
    // used.
    int Victim() const;
    void Touch(int window);
    // Writes back the windows holding changes within [from, to).
    [[nodiscard]] bool FlushOverlapping(int64_t from, int64_t to);
    // Puts the bytes a direct write placed at [position, position + count)
    // into the windows that hold that range.
    void PatchWindows(const uint8_t* bytes, int64_t position, int64_t count);
    // The window's valid bytes reach at least to; the bytes it adds are
    // zeroed.
    void Extend(int window, int64_t to);
    void NoteEnd(int64_t position);
    // The last, partial block of an aligned write, written as one whole
    // block from a zeroed copy where the file holds nothing at or past the
    // position (dataEnd: the end of the data before this write). False when
    // the window road must take it or the write failed (the window road then
    // tries again).
    [[nodiscard]] bool WriteTailBlock(const uint8_t* bytes, int64_t count, int64_t dataEnd);

    std::unique_ptr<StreamsBufferIo> m_windows[kWindows];
    // One aligned block for WriteTailBlock, made on first use.
    StreamsBuffer m_tail;
    int64_t m_stamps[kWindows] = {-1, -1};
    bool m_dirty[kWindows] = {false, false};
    int64_t m_useCounter = 0;
    int64_t m_blockSize = kBlockSize;
    int64_t m_position = 0;
    int64_t m_finalSize = 0;
    // The end of the file's data: the size found at open or the end of the
    // furthest write.
    int64_t m_dataEnd = 0;
    // The end of the furthest write. Below it, what the disk does not have
    // yet is a hole that reads as zeros; past it, the file simply ends (it
    // may have shrunk since it was opened).
    int64_t m_writtenEnd = 0;
};
