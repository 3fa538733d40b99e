// One cache window of the unbuffered file node: 256 blocks of the file's
// block size, starting on a block-aligned address, with the file position
// it holds, how many of its bytes are valid and a high-water mark.
//
// The valid length is what the file really had there (or what was written
// into the window): bytes past it are never handed out as read, so a window
// loaded at the end of a file answers only the bytes the file had.
#pragma once

#include "streams/values/buffer.h"

#include <cstdint>

class StreamsBufferIo : public StreamsBuffer {
public:
    static constexpr int64_t kBlockCount = 256;

    StreamsBufferIo() = default;

    // Block size b, window length 256 x b, the block grown to 258 x b when
    // smaller, alignment b. False for b <= 0 or when the allocation failed
    // (the window is then empty and holds nothing).
    bool SetBlockSize(int64_t b);

    // True when a window is loaded and position lies within its valid bytes.
    bool Contains(int64_t position) const;
    // Copies between the caller's buffer and the window at position: towards
    // the window when toCache is set, else towards the caller. Answers the
    // bytes moved; 0 when the window does not contain position. Towards the
    // caller at most the valid bytes from position on; towards the window at
    // most up to the window's end, the valid length growing to cover them.
    // The high-water mark rises to position + the count.
    int64_t Transfer(void* caller, int64_t position, int64_t count, bool toCache);

    int64_t GetBlockSize() const { return m_blockSize; }
    int64_t GetWindowLength() const { return m_windowLength; }
    // The window's bytes (block-aligned); null before SetBlockSize.
    uint8_t* GetWindow() const { return GetAligned(); }
    // -1 when no window is loaded.
    int64_t GetWindowPosition() const { return m_windowPosition; }
    void SetWindowPosition(int64_t position) { m_windowPosition = position; }
    int64_t GetValidLength() const { return m_validLength; }
    // Kept within 0 to the window length.
    void SetValidLength(int64_t length);
    int64_t GetHighWater() const { return m_highWater; }
    void SetHighWater(int64_t position) { m_highWater = position; }

private:
    int64_t m_blockSize = 0;
    int64_t m_windowLength = 0;
    int64_t m_windowPosition = -1;
    int64_t m_validLength = 0;
    int64_t m_highWater = 0;
};
