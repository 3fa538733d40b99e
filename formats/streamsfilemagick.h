// Still images through ImageMagick 6, loaded at run time: one "BGRA" frame
// per file, a clip of one frame at one frame per second. ImageMagick reads
// and writes the file by its path; the node's I/O connection carries no
// bytes.
//
// The name handed to ImageMagick is never the caller's text: it is the
// absolute path behind the coder of the file's extension ("JPEG:/x/y.jpg"),
// so no part of a name can run a command ("|cmd"), pick another coder
// ("ps:x.jpg"), or let the file's contents pick a delegate. A file whose
// extension names no coder of the node is refused.
//
// Orientation: a picture stored bottom row first (orientation 4) is handed
// out as stored with the frame's bottom-up flag set; one mirrored or turned
// in any other way is turned upright by ImageMagick before its pixels are
// read.
//
// One frame per open node: a still holds one picture, and a second frame
// written is refused rather than growing a file of pages.
//
// Used by one thread at a time; the clip serialises calls into it.
#pragma once

#include "streams/dynlib/dynlibmagick.h"
#include "streams/io/streamsfile.h"

#include <memory>
#include <string>

class StreamsFileMagick : public StreamsFile {
public:
    // The longest name handed to ImageMagick, coder prefix included.
    static constexpr size_t kMaxNameBytes = 8192;
    // File-type flags of its entries: read, write, and the toolkit's own.
    static constexpr int32_t kFileTypeFlags = 0x43;

    StreamsFileMagick();
    ~StreamsFileMagick() override;

    // STREAMS_ALREADY when open; STREAMS_NO_LIBRARY without ImageMagick;
    // STREAMS_NOT_SUPPORTED without a wand; then OpenRead or OpenWrite.
    int Open() override;
    int Close() override;
    // "StreamsDataVideoImage": the picture as "BGRA", frame number 0.
    // STREAMS_NOT_SUPPORTED for another record, without an image, or when
    // ImageMagick does not hand out the pixels.
    int Read(StreamsData* record) override;
    // "StreamsDataVideoImage" in "BGRA": STREAMS_NOT_SUPPORTED for another
    // record or format, without a picture, for a second frame, or when
    // ImageMagick refuses to build or write the image; STREAMS_NO_ROOM when
    // the picture is too small for its rows.
    int Write(StreamsData* record) override;
    // STREAMS_BAD_DATA when ImageMagick cannot read the file or its
    // extension names no coder; STREAMS_NO_ROOM for a picture too large.
    int OpenRead() override;
    int OpenWrite() override;

    // The name ImageMagick is given for a path: the coder of its extension
    // and the absolute path; empty when the extension names no coder, the
    // path is empty or the name would be too long.
    static std::string CoderName(const std::string& path);

private:
    // The formats ImageMagick has a coder for, found through its core
    // library; none when it is missing.
    void AddCapabilities() override;
    void Release();

    std::unique_ptr<DynlibMagick> m_magick;
    DynlibMagick::Wand* m_wand = nullptr;
    bool m_hasImage = false;
    bool m_bottomUp = false;
    bool m_frameWritten = false;
    std::string m_name;
};
