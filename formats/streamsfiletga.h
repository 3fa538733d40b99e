// The Targa file node: one frame per file, for numbered image sequences.
//
// Writing gives an uncompressed true-colour image ("BGRA" at 32 bits with
// its 8 alpha bits declared, "24BG" at 24), top-left or bottom-left as the
// frame's rows are stored, followed by the TGA 2.0 extension area (author,
// comment, date, software, pixel aspect) and the footer that points at it.
//
// Reading checks every length the header gives (ID field, colour map,
// extension area and footer, the raster's pixels) against the file before
// a pixel is decoded. Uncompressed 24- and 32-bit pixels are already the
// frame's: Read takes them straight from the file into the frame. Other
// files are loaded whole (StreamsFileSeq) and decoded from memory.
// Uncompressed and run-length true colour at 8 (as grey), 16 (5-5-5), 24
// and 32 bits are decoded; colour-mapped and grey images are refused. A
// run-length packet that runs past the frame or past the file fails the
// frame: such a file was cut or written wrongly, and a guess would show
// garbage as a picture.
//
// Used by one thread at a time; the clip serialises calls into it.
#pragma once

#include "streams/io/streamsfileseq.h"

#include <cstdint>

class StreamsFileTga : public StreamsFileSeq {
public:
    static constexpr int kHeaderBytes = 18;
    static constexpr int kExtensionBytes = 495;
    static constexpr int kFooterBytes = 26;

    StreamsFileTga();
    ~StreamsFileTga() override;

    // "StreamsDataVideoImage": the file's picture. STREAMS_NOT_SUPPORTED
    // without a loaded file, for another record, and for colour-mapped,
    // grey or unknown image types; STREAMS_BAD_DATA when the pixels run
    // past the file or a run-length packet past the frame;
    // STREAMS_NO_ROOM when the picture cannot be held.
    int Read(StreamsData* record) override;
    // "StreamsDataVideoImage" in "BGRA" or "24BG" (else
    // STREAMS_NOT_SUPPORTED, also for a raster wider or taller than 65535);
    // STREAMS_NO_ROOM for a picture too small for its rows;
    // STREAMS_FILE_ERROR when a write failed.
    int Write(StreamsData* record) override;
    // Loads and checks the file: STREAMS_NOT_SUPPORTED for a colour map or
    // a depth other than 8, 16, 24 or 32; STREAMS_BAD_DATA for a header,
    // ID field, colour map, extension area or raster that runs past the
    // file; the loader's errors as they are.
    int OpenRead() override;

private:
    void AddCapabilities() override;
    // count bytes of the file at at: from the file in memory when it was
    // loaded, else from the file itself.
    bool FileBytes(int64_t at, size_t count, uint8_t* out);

    bool m_loaded = false;
    bool m_direct = false;
    int64_t m_pixelStart = 0;
    int m_imageType = 0;
    int m_bytesPerPixel = 0;
    bool m_bottomUp = false;
};
