/*
 * Opens a clip, for reading or for writing, as up to three parts: picture, companion sound and
 * captions, each a format node on top of an io file. Set stores the request, the media description
 * and the settings; Open then builds the parts the request calls for and gathers what the clip
 * offers in m_flags. Query answers from those parts, with the overrides from the settings laid
 * over. ReleaseNodes takes the parts down again, for Close as for an open that failed. Set, Query,
 * ReadSettings, Open and Close hold m_operationLock, and the private steps of opening and closing
 * run under it.
 */
#include "streams/clip/streamsclip.h"

#include "streams/clip/folderlisting.h"

#include "streams/records/datamediafeatures.h"
#include "streams/factory/filefactory.h"
#include "streams/factory/mediafeaturesregistry.h"
#include "system/mediaformat.h"
#include "system/widetext.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kWrite = kFileTypeWrite;
constexpr uint64_t kMovie = kFileTypeMovie;
constexpr uint64_t kAudioInFile = kFileTypeAudio;
constexpr uint64_t kCompanionAudio = kFileTypeCompanionAudio;
constexpr uint64_t kCaptions = kFileTypeCaptions;
constexpr uint64_t kStill = kFileTypeStill;
constexpr uint64_t kPerFrame = kFileTypePerFrame;

// Audio-only files are shown as a picture of this size and rate.
constexpr int kAudioOnlyWidth = 720;
constexpr int kAudioOnlyHeight = 486;
constexpr int64_t kAudioOnlyScale = 30000;
constexpr int64_t kAudioOnlyDuration = 1001;

std::string Utf8(const StreamsPath& path) { return QOVUtf8FromWide(path.GetWide()); }

// Sets just one of the two directions, since a request is for reading or for writing and Open
// turns down one that asks for both.
void FillRequest(StreamsDataFile& request, const StreamsPath& path, bool write) {
    request.SetTypePath(StreamsDataFile::Path, path);
    request.SetType64(write ? StreamsDataFile::Write : StreamsDataFile::Read, 1);
}

// A record that cannot answer for its audio counts as silent, just like one with 0 channels.
bool HasChannels(StreamsDataMedia& media) {
    QOVAudioBase audio;
    return media.QueryTypeAudioBase(StreamsDataMedia::Audio, audio) == STREAMS_OK && audio.GetChannels() > 0;
}

// The regular files of a folder whose extension is one of the two given
// (ignoring case), sorted by name so the choice never depends on the file
// system's order.
std::vector<std::string> AudioFilesIn(const FolderListing& listing) {
    std::vector<std::string> names;
    auto consider = [&](const std::string& name) {
        // Most entries beside an image sequence are its frames: their
        // extension is judged on the name as it stands, not on a path made
        // for each.
        const size_t dot = name.rfind('.');
        // The last dot decides, so "take.2.WAV" has the extension "WAV", and a name without a dot
        // is no sound file.
        if (dot == std::string::npos) return;
        const char* extension = name.c_str() + dot + 1;
        if (strcasecmp(extension, "wav") != 0 && strcasecmp(extension, "qova") != 0) return;
        struct stat info;
        // Asked only after the extension has passed, so the frames of a long sequence cost no
        // system call each. stat follows links, so a link to a regular file is accepted, and a
        // file that has gone since the listing is left out.
        if (stat((listing.Folder() + "/" + name).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
        names.push_back(name);
    };
    for (const std::string& name : listing.RegularFiles()) consider(name);
    for (const std::string& name : listing.UnsureFiles()) consider(name);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

StreamsClip::StreamsClip() { SetName("StreamsClip"); }

// Named with its class because an override in a derived class is out of reach once its own
// destructor has run.
StreamsClip::~StreamsClip() { StreamsClip::Close(); }

bool StreamsClip::IsOpen() const { return m_open; }

uint64_t StreamsClip::GetFlags() const { return m_flags; }

// These records are only stored; nothing acts on them until Open. When reading, Open fills m_media
// from the file, over whatever was set here.
int StreamsClip::Set(StreamsData* record) {
    QOVAutoLock lock(&m_operationLock);
    if (IsRecord(record, "StreamsDataClip")) return m_settings.Set(record);
    if (IsRecord(record, "StreamsDataMedia")) return m_media.Set(record);
    if (IsRecord(record, "StreamsDataFile")) return m_request.Set(record);
    return StreamsLib::Set(record);
}

int StreamsClip::Query(StreamsData* record) {
    QOVAutoLock lock(&m_operationLock);
    if (IsRecord(record, "StreamsDataClip")) return m_settings.Query(record);
    if (IsRecord(record, "StreamsDataFile")) return m_request.Query(record);
    if (IsRecord(record, "StreamsDataMediaFeatures")) {
        const int rc = BuildMediaRegistry();
        if (rc != STREAMS_OK) return rc;
        // The registry is shared and handed out as const, so the query runs on a copy.
        StreamsDataMediaFeatures copy(StreamsMediaRegistry());
        return copy.Query(record);
    }
    if (!IsRecord(record, "StreamsDataMedia")) return StreamsLib::Query(record);

    int result = m_media.Query(record);
    // Only when reading: when writing, m_media already holds the audio format that the caller
    // asked for.
    if (m_audio && m_request.GetType64(StreamsDataFile::Read) != 0) {
        // The companion file knows its own audio format.
        StreamsDataMedia scratch;
        {
            // Taken while m_operationLock is held. Code that needs both locks must take them in
            // this order, or two threads could each wait for the other.
            QOVAutoLock audioLock(&m_audioLock);
            result = m_audio->Query(&scratch);
        }
        // If the companion fails to answer, the audio fields stay as m_media gave them and its
        // error becomes the result, though the overrides below are still applied.
        if (result == STREAMS_OK) {
            record->SetTypeAudioBase(StreamsDataMedia::Audio, scratch.GetTypeAudioBase(StreamsDataMedia::Audio));
            record->SetType64(StreamsDataMedia::AudioFormat, scratch.GetType64(StreamsDataMedia::AudioFormat));
        }
    }
    // Overrides change the answer only. m_media keeps the file's own values, and those are what
    // the sound and caption files were opened with.
    const int64_t overrides = m_settings.GetType64(StreamsDataClip::Overrides);
    if (overrides & kOverrideFrameRate) {
        record->SetTypeTimeBase(StreamsDataMedia::FrameRate,
                                m_settings.GetTypeTimeBase(StreamsDataClip::OverrideFrameRate));
    }
    if (overrides & kOverrideFieldOrder) {
        record->SetType64(StreamsDataMedia::FieldOrder, m_settings.GetType64(StreamsDataClip::OverrideFieldOrder));
    }
    if (overrides & kOverridePixelAspect) {
        record->SetTypeRect(StreamsDataMedia::PixelAspect,
                            m_settings.GetTypeRect(StreamsDataClip::OverridePixelAspect));
    }
    return result;
}

// Copies all settings under one lock, so the values belong together even if another thread calls
// Set meanwhile. A number that cannot be read keeps the default from Settings; a write switch that
// cannot be read is off.
StreamsClip::Settings StreamsClip::ReadSettings() {
    QOVAutoLock lock(&m_operationLock);
    Settings s;
    int64_t v = 0;
    if (m_settings.QueryType64(StreamsDataClip::FrameDigits, v) == STREAMS_OK) s.digits = v;
    s.video = m_settings.QueryType64(StreamsDataClip::WriteVideo, v) == STREAMS_OK && v != 0;
    s.audio = m_settings.QueryType64(StreamsDataClip::WriteAudio, v) == STREAMS_OK && v != 0;
    s.captions = m_settings.QueryType64(StreamsDataClip::WriteCaptions, v) == STREAMS_OK && v != 0;
    if (m_settings.QueryType64(StreamsDataClip::Overrides, v) == STREAMS_OK) s.overrides = v;
    if (m_settings.QueryType64(StreamsDataClip::OverrideBottomUp, v) == STREAMS_OK) s.bottomUp = v;
    m_settings.QueryTypeTimeBase(StreamsDataClip::OverrideFrameRate, s.timeBase);
    if (m_settings.QueryType64(StreamsDataClip::OverrideFieldOrder, v) == STREAMS_OK) s.fieldOrder = v;
    m_settings.QueryTypeRect(StreamsDataClip::OverridePixelAspect, s.aspect);
    return s;
}

int StreamsClip::Open() {
    QOVAutoLock lock(&m_operationLock);
    const StreamsPath path = m_request.GetTypePath(StreamsDataFile::Path);
    if (path.IsEmpty()) return STREAMS_FILE_ERROR;
    // Comes before any state is reset, so a second Open leaves the running clip as it is.
    if (m_open) return STREAMS_ALREADY;

    // What a failed open left behind goes now, before anything new is made.
    ReleaseNodes(false);
    // Reset here and not in Close, so the flags of a closed clip can still be read until the next
    // Open. OpenForRead relies on starting from 0, since it only adds bits.
    m_flags = 0;
    m_pathPublished = false;
    m_captionsInVideo = false;
    m_captionsDropped = false;
    m_captionsFromVideo = false;
    int rc = StreamsLib::Open();
    if (rc != STREAMS_OK) return rc;
    rc = BuildMediaRegistry();
    if (rc != STREAMS_OK) return rc;

    const bool write = m_request.GetType64(StreamsDataFile::Write) != 0;
    const bool read = m_request.GetType64(StreamsDataFile::Read) != 0;
    // Exactly one direction must be asked for: both and neither are turned down alike.
    if (write == read) return STREAMS_FILE_ERROR;
    m_path = path;
    if (write) {
        rc = OpenForWrite();
        // Nothing half-made stays on disk: the caller will not write to a
        // clip that did not open.
        if (rc != STREAMS_OK) ReleaseNodes(true);
    } else {
        // A failed read leaves its parts in place until the next Open or Close, as there is no new
        // file on disk to remove.
        rc = OpenForRead();
    }
    if (rc == STREAMS_OK) m_open = true;
    return rc;
}

int StreamsClip::Close() {
    QOVAutoLock lock(&m_operationLock);
    m_open = false;
    const int result = ReleaseNodes(false);
    m_pathPublished = false;
    m_captionsDropped = false;
    return result;
}

// Closes everything even when one part fails, and returns the first error met. With discard, the
// files opened for writing are deleted as well. Parts that were never made are skipped, so it can
// be called at any stage of an open.
int StreamsClip::ReleaseNodes(bool discard) {
    int result = STREAMS_OK;
    // The nodes go before the io files, because each node was given a bare pointer to its io file
    // when it was chosen.
    for (std::unique_ptr<StreamsLib>* node : {&m_video, &m_audio, &m_caption}) {
        if (!*node) continue;
        const int rc = (*node)->Close();
        if (result == STREAMS_OK) result = rc;
        node->reset();
    }
    for (std::unique_ptr<StreamsIoFile>* io : {&m_videoIo, &m_audioIo, &m_captionIo}) {
        if (!*io) continue;
        if (discard) {
            StreamsDataFile request;
            (*io)->Query(&request);
            // Only a file opened for writing may be marked for deletion; a source being read must
            // survive. The mark has to be set before Close, which is when it takes effect.
            if (request.GetType64(StreamsDataFile::Write) != 0) {
                request.SetType64(StreamsDataFile::DeleteOnClose, 1);
                (*io)->Set(&request);
            }
        }
        const int rc = (*io)->Close();
        if (result == STREAMS_OK) result = rc;
        io->reset();
    }
    return result;
}

// The request goes both ways: it tells the io file what to open and afterwards holds what the
// opened file reports. On failure the io object stays in its pointer, for ReleaseNodes to clear
// away.
int StreamsClip::OpenIo(std::unique_ptr<StreamsIoFile>& io, StreamsDataFile& request) {
    io.reset(new StreamsIoFile);
    int rc = io->Set(&request);
    if (rc == STREAMS_OK) rc = io->Open();
    if (rc != STREAMS_OK) return rc;
    io->Query(&request);
    return STREAMS_OK;
}

// Tells whether the registry has an entry for the extension that can write. A count that cannot be
// read stays 0, and the answer is then no.
bool StreamsClip::HasWriterFor(const char* extension) const {
    StreamsPath wanted(extension);
    wanted.MakeUpper();
    // Only readers of the shared registry are used.
    auto& registry = const_cast<StreamsDataMediaFeatures&>(StreamsMediaRegistry());
    int64_t count = 0;
    registry.QueryType64(StreamsDataMediaFeatures::FileTypeCount, count);
    for (int i = 0; i < count; ++i) {
        StreamsPath entry;
        int64_t flags = 0;
        if (registry.QueryTypePathN(StreamsDataMediaFeatures::FileTypeExtension, entry, i) != STREAMS_OK ||
            registry.QueryType64N(StreamsDataMediaFeatures::FileTypeFlags, flags, i) != STREAMS_OK) {
            continue;
        }
        const wchar_t* text = entry.GetWide();
        // Entries may be written with or without the dot: ".scc" and "scc" both end up as "SCC",
        // the form that wanted was brought to above.
        if (text[0] == L'.') entry.Set(text + 1);
        entry.MakeUpper();
        if ((flags & kWrite) && entry == wanted) return true;
    }
    return false;
}

// Opens the picture file first, since the flags of the format chosen for it decide whether sound
// and captions need files of their own. Any error return leaves half-made parts behind, which Open
// then releases and deletes.
int StreamsClip::OpenForWrite() {
    int rc = OpenIo(m_videoIo, m_request);
    if (rc != STREAMS_OK) return rc;

    int64_t entryFlags = 0;
    m_video.reset(ChooseStreamsFile(this, m_path, &m_request, &m_media, m_videoIo.get(), &entryFlags));
    if (!m_video) return STREAMS_REFUSED;
    // Keeps the low 32 bits only. If bit 31 of an entry is set and was sign-extended on the way,
    // the upper half would be all ones; the narrow cast clears it to 0x80000000.
    m_flags = uint64_t(uint32_t(entryFlags));
    // A format that can only be read may be chosen for the path too, and it is of no use here.
    if (!(m_flags & kWrite)) return STREAMS_REFUSED;
    // Set from the media to be written, not from the format: it says that there is sound, wherever
    // it goes.
    if (HasChannels(m_media)) m_flags |= kAudioInFile;

    if (m_flags & kPerFrame) {
        // The writer was only a probe: each frame gets a file of its own,
        // and the file named by the path itself must not remain.
        m_video->Close();
        m_video.reset();
        StreamsDataFile discard;
        // The request is read back first, so that setting it again changes nothing but the
        // deletion mark.
        m_videoIo->Query(&discard);
        discard.SetType64(StreamsDataFile::DeleteOnClose, 1);
        m_videoIo->Set(&discard);
        m_videoIo->Close();
        m_videoIo.reset();
    } else {
        // Only a single file is published here; for one file per frame the path names no file that
        // remains.
        m_settings.SetTypePath(StreamsDataClip::WrittenPath, m_path);
        m_pathPublished = true;
    }

    // A capture asked to record sound must not start without a place for it.
    if ((m_flags & kAudioInFile) && m_settings.GetType64(StreamsDataClip::WriteAudio) != 0 &&
        (m_flags & (kPerFrame | kCompanionAudio))) {
        StreamsPath audioPath = m_path;
        // Replaces the extension and keeps the rest: "a.mov" gets its sound in "a.qova". The
        // search on reading knows both extensions.
        audioPath.SetExtension((m_flags & kPerFrame) ? "wav" : "qova");
        StreamsDataFile request;
        FillRequest(request, audioPath, true);
        rc = OpenIo(m_audioIo, request);
        if (rc != STREAMS_OK) return rc;
        // The flags of the sound file's format are not needed, hence the null.
        m_audio.reset(ChooseStreamsFile(this, audioPath, &request, &m_media, m_audioIo.get(), nullptr));
        // Fails the whole open, and Open then deletes the picture file too.
        if (!m_audio) return STREAMS_REFUSED;
    }

    if (m_settings.GetType64(StreamsDataClip::WriteCaptions) != 0) {
        bool routed = false;
        // The two routes do not exclude each other: a standard definition clip whose format
        // carries captions gets them in the video and in a caption file.
        if (m_flags & kCaptions) {
            m_captionsInVideo = true;
            routed = true;
        }
        // Size and rate together make the video format that the standard definition test is asked
        // on.
        const QOVTimeBase rate = m_media.GetTypeTimeBase(StreamsDataMedia::FrameRate);
        const QOVVideoFormat format(int32_t(m_media.GetType64(StreamsDataMedia::Width)),
                                    int32_t(m_media.GetType64(StreamsDataMedia::Height)),
                                    int32_t(rate.GetFrameTimeScale()), int32_t(rate.GetFrameDuration()));
        if (format.IsStandardDefinition() && HasWriterFor("scc")) {
            StreamsPath captionPath = m_path;
            captionPath.SetExtension("scc");
            StreamsDataFile request;
            FillRequest(request, captionPath, true);
            rc = OpenIo(m_captionIo, request);
            if (rc != STREAMS_OK) return rc;
            m_caption.reset(ChooseStreamsFile(this, captionPath, &request, &m_media, m_captionIo.get(), nullptr));
            if (!m_caption) return STREAMS_REFUSED;
            routed = true;
        }
        if (routed) {
            m_flags |= kCaptions;
        } else {
            // Lost captions do not fail the open; the flag and the log line are the only trace.
            m_captionsDropped = true;
            Log("StreamsClip: captions dropped: %s carries none and no caption file is written\n",
                Utf8(m_path).c_str());
        }
    }
    return STREAMS_OK;
}

// Opens the picture file and lets it describe itself in m_media, then looks beside it for whatever
// it lacks. Companion sound is sought only if the file has none, and a caption file only if the
// video carries none. The length of a sequence is counted last.
int StreamsClip::OpenForRead() {
    int rc = OpenIo(m_videoIo, m_request);
    if (rc != STREAMS_OK) return rc;

    int64_t entryFlags = 0;
    // The sequence's folder, listed once for its sound file and its count.
    std::unique_ptr<FolderListing> listing;
    // No media description is passed, because nothing is known of the clip until the chosen node
    // is queried.
    m_video.reset(ChooseStreamsFile(this, m_path, &m_request, nullptr, m_videoIo.get(), &entryFlags));
    if (!m_video) return STREAMS_REFUSED;
    rc = m_video->Query(&m_media);
    if (rc != STREAMS_OK) return rc;

    // A file is a member of an image sequence because its format keeps one
    // frame per file, not because it happens to hold one frame.
    int64_t frames = m_media.GetType64(StreamsDataMedia::Frames);
    // One frame in a format that keeps a file per frame makes a sequence member; one frame in
    // another format, or 240 frames in any, makes a movie. With 0 frames neither flag is set.
    if (frames > 1 || (frames == 1 && !(entryFlags & kPerFrame))) m_flags |= kMovie;
    if (frames == 1 && (entryFlags & kPerFrame)) m_flags |= kPerFrame;

    if (HasChannels(m_media)) {
        if (frames == 0) {
            // The length comes from the sound itself: ten seconds last about 299.7 frames at
            // 30000/1001. Rate and size are filled in too, so that the clip reads like one with a
            // picture.
            const QOVAudioBase audio = m_media.GetTypeAudioBase(StreamsDataMedia::Audio);
            frames = audio.WholeFramesOfSamples(m_media.GetType64(StreamsDataMedia::AudioSamples), kAudioOnlyScale,
                                                kAudioOnlyDuration);
            m_media.SetType64(StreamsDataMedia::Frames, frames);
            m_media.SetTypeTimeBase(StreamsDataMedia::FrameRate, QOVTimeBase(kAudioOnlyScale, kAudioOnlyDuration));
            m_media.SetType64(StreamsDataMedia::Width, kAudioOnlyWidth);
            m_media.SetType64(StreamsDataMedia::Height, kAudioOnlyHeight);
        }
        m_flags |= kAudioInFile;
    } else if (frames == 0) {
        // Neither sound nor picture, so there is nothing to play.
        return STREAMS_NOT_SUPPORTED;
    } else {
        StreamsPath audioPath;
        // A movie needs no listing, as its sound file can only have one of two names.
        if (m_flags & kPerFrame) listing.reset(new FolderListing(FolderListing::FolderOf(Utf8(m_path))));
        if (FindCompanionAudioFile(m_path, m_flags, listing.get(), &audioPath)) {
            StreamsDataFile request;
            FillRequest(request, audioPath, false);
            rc = OpenIo(m_audioIo, request);
            if (rc != STREAMS_OK) return rc;
            m_audio.reset(ChooseStreamsFile(this, audioPath, &request, &m_media, m_audioIo.get(), nullptr));
            if (!m_audio) return STREAMS_REFUSED;
            StreamsDataMedia scratch;
            rc = m_audio->Query(&scratch);
            if (rc != STREAMS_OK) return rc;
            // The companion counts only if it really has channels; its name alone is not enough.
            if (HasChannels(scratch)) m_flags |= kCompanionAudio;
        }
    }

    // Captions in the video win, and a caption file beside such a clip is not looked for.
    if (m_media.GetType64(StreamsDataMedia::Captions) != 0) {
        m_captionsFromVideo = true;
        m_flags |= kCaptions;
    } else {
        StreamsPath captionPath;
        if (OpenCompanionCaptions(m_path, m_flags, &captionPath)) {
            StreamsDataFile request;
            FillRequest(request, captionPath, false);
            rc = OpenIo(m_captionIo, request);
            if (rc != STREAMS_OK) return rc;
            // The caption file's timecodes count frames at the clip's rate.
            m_caption.reset(ChooseStreamsFile(this, captionPath, &request, &m_media, m_captionIo.get(), nullptr));
            if (!m_caption) return STREAMS_REFUSED;
            m_flags |= kCaptions;
        }
    }

    if (m_flags & kPerFrame) {
        // Still missing when the frame file brought its own sound, since the search for a
        // companion was then skipped.
        if (!listing) listing.reset(new FolderListing(FolderListing::FolderOf(Utf8(m_path))));
        const int64_t count = CountSequence(m_path, *listing);
        // Only now may kPerFrame give way to kStill: the searches above go by kPerFrame to strip
        // the sequence number from the name.
        if (count == 1) m_flags = (m_flags & ~kPerFrame) | kStill;
        // Replaces the 1 that the single frame file reported.
        m_media.SetType64(StreamsDataMedia::Frames, count);
    }
    return STREAMS_OK;
}

// Follows links, and says no to folders and to an empty path.
bool StreamsClip::FileExists(const StreamsPath& path) {
    struct stat info;
    return !path.IsEmpty() && stat(Utf8(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Moves the number in the path by delta and keeps its count of digits: 0099 and 1 give 0100. A
// path without a number answers false, which ends the caller's loop.
bool StreamsClip::StepSequence(StreamsPath* path, int64_t delta) {
    int64_t number = 0;
    int digits = 0;
    if (!path->GetSequenceNumber(&number, &digits) || digits == 0) return false;
    // The upper limit is tested before adding, because signed overflow is undefined. Numbers below
    // 0 are refused: 3 with a delta of -5 goes nowhere.
    if ((delta > 0 && number > INT64_MAX - delta) || number + delta < 0) return false;
    // False once the number no longer fits its digits: the sequence ends.
    return path->SetSequenceNumber(digits, number + delta, true);
}

// Counts from the given file forwards and stops at the first gap. Opened on 0002 with 0001, 0002,
// 0003 and 0005 present, the count is 2. The first file is counted without a look, as it is
// already open.
int64_t StreamsClip::CountSequence(const StreamsPath& first, const FolderListing& listing) {
    const std::string folder = FolderListing::FolderOf(Utf8(first));
    int64_t count = 1;
    StreamsPath next = first;
    while (StepSequence(&next, 1)) {
        // The listing answers for the files it showed as regular; anything
        // else (a link, a file system that does not tell the kind, a folder
        // listed under another spelling) is asked of the system.
        const std::string path = Utf8(next);
        const bool listed = listing.Folder() == folder && listing.IsRegularFile(FolderListing::NameOf(path));
        if (!listed && !FileExists(next)) break;
        ++count;
    }
    return count;
}

// For a movie only a sound file of the same name will do; for a sequence any sound file in the
// folder is accepted, with a preference for the sequence's own name. audio is written only when
// the answer is true.
bool StreamsClip::FindCompanionAudioFile(const StreamsPath& video, uint64_t flags, const FolderListing* listing,
                                         StreamsPath* audio) const {
    if (flags & kPerFrame) {
        StreamsPath folder;
        video.Split(&folder, nullptr, nullptr);
        // For a file at the root an empty folder would be taken for the working folder below.
        if (folder.IsEmpty() && video.GetWide()[0] == L'/') folder.Set("/");
        StreamsPath stripped = video;
        stripped.StripSequenceNumber();
        StreamsPath strippedName;
        stripped.Split(nullptr, &strippedName, nullptr);
        const std::string wanted = Utf8(strippedName);

        const std::string dir = folder.IsEmpty() ? std::string(".") : Utf8(folder);
        std::unique_ptr<FolderListing> own;
        // A listing of another folder, or none, is replaced by a fresh one. own keeps it alive, as
        // listing is only a bare pointer.
        if (!listing || listing->Folder() != dir) {
            own.reset(new FolderListing(dir));
            listing = own.get();
        }
        const std::vector<std::string> names = AudioFilesIn(*listing);
        if (names.empty()) return false;
        // The file named like the sequence, "wav" before "qova" as beside a
        // movie; else the first in name order.
        std::string chosen = names.front();
        // Stops the outer loop as well; without it a "qova" of the right name would displace the
        // "wav" already chosen.
        bool named = false;
        for (const char* extension : {"wav", "qova"}) {
            for (const std::string& name : names) {
                StreamsPath candidate(name.c_str());
                StreamsPath base;
                candidate.Split(nullptr, &base, nullptr);
                if (candidate.HasExtension(extension) && Utf8(base) == wanted) {
                    chosen = name;
                    named = true;
                    break;
                }
            }
            if (named) break;
        }
        audio->Set(chosen.c_str());
        // chosen is a bare name from the listing and needs its folder to be opened.
        audio->PrependFolder(folder);
        return true;
    }
    for (const char* extension : {"wav", "qova"}) {
        StreamsPath candidate = video;
        candidate.SetExtension(extension);
        if (FileExists(candidate)) {
            *audio = candidate;
            return true;
        }
    }
    return false;
}

// Despite the name it opens nothing: it finds the caption file and leaves the opening to
// OpenForRead. captions is untouched when there is none.
bool StreamsClip::OpenCompanionCaptions(const StreamsPath& video, uint64_t flags, StreamsPath* captions) const {
    StreamsPath candidate = video;
    // One caption file serves the whole sequence, so its name carries no frame number.
    if (flags & kPerFrame) candidate.StripSequenceNumber();
    candidate.SetExtension("scc");
    if (!FileExists(candidate)) return false;
    *captions = candidate;
    return true;
}
