#include "streams/clip/streamspack.h"

#include "streams/factory/codecfactory.h"
#include "streams/records/datacontrol.h"
#include "streams/records/datavideoimage.h"
#include "streams/values/fourcc.h"
#include "system/qovtime.h"

#include <malloc.h>

StreamsPack::StreamsPack() { SetName("StreamsPack"); }

StreamsPack::~StreamsPack() { StreamsPack::Close(); }

StreamsLib* StreamsPack::CreateCodec(int i) {
    if (i < 0 || i >= kStreamsCodecClassCount) return nullptr;
    return CreateStreamsCodec(kStreamsCodecClasses[i]);
}

StreamsLib* StreamsPack::NodeAt(int64_t index) const {
    if (index < 0 || index >= int64_t(m_nodes.size())) return nullptr;
    return m_nodes[size_t(index)];
}

int StreamsPack::Open() {
    // A second Open would create a second set of codec nodes and lose the
    // first.
    if (m_open) return STREAMS_ALREADY;
    const int rc = StreamsLib::Open();
    if (rc != STREAMS_OK) return rc;
    m_open = true;
    m_abandon = false;
    m_opened = false;
    m_openingLog = GetConnection(Connection::Log);
    m_opening = std::make_unique<QOVThread>();
    m_opening->Attach(&StreamsPack::OpeningThread, this);
    // The test encodes take seconds of processor time: the program's
    // start-up, on the same cores, goes first (the codec libraries' own
    // threads inherit the priority).
    m_opening->SetPriority(kOpeningPriority);
    if (m_opening->Start() < 0) {
        m_opening.reset();
        OpeningThread(nullptr, this);
    } else {
        m_openingJoinable = true;
    }
    return STREAMS_OK;
}

void StreamsPack::OpeningThread(QOVThread*, void* context) {
    auto* pack = static_cast<StreamsPack*>(context);
    pack->OpenCodecNodes(pack->m_openingLog);
    // The test encodes leave megabytes of freed buffers in the malloc
    // arenas, which keep them for a program that may never encode again:
    // hand the free pages back.
    malloc_trim(0);
    // The hooks run before the readers are let go; one added while they run
    // is run too.
    for (;;) {
        std::vector<OpenedHook> hooks;
        {
            std::lock_guard<std::mutex> lock(pack->m_openingLock);
            if (pack->m_openedHooks.empty()) {
                pack->m_opened = true;
                break;
            }
            hooks.swap(pack->m_openedHooks);
        }
        // A pack being closed has nothing left for its hooks.
        if (pack->m_abandon) continue;
        for (const OpenedHook& hook : hooks) hook(pack->m_codecs);
    }
    pack->m_openingDone.notify_all();
}

void StreamsPack::WhenOpened(OpenedHook hook) {
    if (!hook) return;
    {
        std::lock_guard<std::mutex> lock(m_openingLock);
        if (!m_opened.load()) {
            m_openedHooks.push_back(std::move(hook));
            return;
        }
    }
    hook(m_codecs);
}

void StreamsPack::OpenCodecNodes(StreamsLib* log) {
    for (int i = 0; i < kStreamsCodecClassCount && !m_abandon; ++i) {
        StreamsLib* node = CreateCodec(i);
        if (!node) continue;
        if (log) node->SetConnection(log, Connection::Log);
        if (node->Open() == STREAMS_OK) {
            m_nodes.push_back(node);
        } else {
            // A codec whose library is missing simply takes no part.
            node->Close();
            delete node;
        }
    }

    m_codecs.Reset();
    for (size_t j = 0; j < m_nodes.size(); ++j) {
        StreamsDataCodecFeatures features;
        if (m_nodes[j]->Query(&features) != STREAMS_OK) continue;
        if (m_codecs.AppendFrom(features, int32_t(j)) != STREAMS_OK) {
            Log("StreamsPack: codec list full, conversions of codec %d left out\n", int(j));
        }
    }
}

void StreamsPack::WaitOpened() {
    if (!m_opened.load(std::memory_order_acquire)) {
        std::unique_lock<std::mutex> lock(m_openingLock);
        m_openingDone.wait(lock, [this] { return m_opened.load(); });
    }
    // The opening thread has returned or is returning: the first caller to
    // see it joins it, so a pack that is never closed (a process's service
    // object lives to the exit) leaves no thread unjoined.
    if (m_openingJoinable.load(std::memory_order_relaxed) && m_openingJoinable.exchange(false)) {
        m_opening->Stop(-1);
    }
}

int StreamsPack::GetCodecCount() {
    WaitOpened();
    return int(m_nodes.size());
}

int StreamsPack::Close() {
    m_abandon = true;
    // Joins the opening thread.
    WaitOpened();
    m_opening.reset();
    for (StreamsLib* node : m_nodes) {
        const int rc = node->Close();
        if (rc != STREAMS_OK) Log("StreamsPack: codec node closed with %d\n", rc);
        delete node;
    }
    m_nodes.clear();
    m_codecs.Reset();
    m_open = false;
    return STREAMS_OK;
}

int StreamsPack::Query(StreamsData* record) {
    if (IsRecord(record, "StreamsDataCodecFeatures")) {
        WaitOpened();
        return m_codecs.Query(record);
    }
    if (IsRecord(record, "StreamsDataPack")) {
        std::lock_guard<std::mutex> lock(m_preferencesLock);
        return m_preferences.Query(record);
    }
    return StreamsLib::Query(record);
}

int StreamsPack::Set(StreamsData* record) {
    if (IsRecord(record, "StreamsDataPack")) {
        // Copied outside the lock, so Do waits only for the swap.
        StreamsDataPack incoming;
        const int rc = incoming.Set(record);
        if (rc != STREAMS_OK) return rc;
        std::lock_guard<std::mutex> lock(m_preferencesLock);
        m_preferences = incoming;
        return STREAMS_OK;
    }
    return StreamsLib::Set(record);
}

int StreamsPack::Write(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataControl")) return StreamsLib::Write(record);
    WaitOpened();
    const int count = m_codecs.GetEntryCount();
    if (count == 0) return STREAMS_NOT_SUPPORTED;
    const int64_t index = record->GetType64(StreamsDataControl::Argument);
    for (int n = 0; n < count; ++n) {
        if (m_codecs.GetEntry(n).packIndex != index) continue;
        StreamsLib* node = NodeAt(index);
        return node ? node->Write(record) : STREAMS_OK;
    }
    return STREAMS_OK;
}

int StreamsPack::Do(StreamsData* in, StreamsData* out) {
    if (IsRecord(in, "StreamsDataVideoImage")) {
        WaitOpened();
        if (IsRecord(out, "StreamsDataVideoImage")) return Convert(in, out);
        if (IsRecord(out, "StreamsDataCodecFeatures")) return FindConversion(in, out);
    }
    return StreamsLib::Do(in, out);
}

int StreamsPack::Convert(StreamsData* source, StreamsData* target) {
    const bool verbose = GetVerbose();
    const int64_t start = verbose ? QOVTime::GetCounterMicroseconds() : 0;

    const uint32_t s = uint32_t(source->GetType64(StreamsDataVideoImage::PixelFormat));
    const uint32_t t = uint32_t(target->GetType64(StreamsDataVideoImage::PixelFormat));
    const bool encode = StreamsFourcc(s).GetKind() == kFourccKindVideo;
    const uint32_t compressed = encode ? t : s;
    int64_t preferred;
    {
        std::lock_guard<std::mutex> lock(m_preferencesLock);
        preferred = m_preferences.PreferredCodec(compressed);
    }
    const int64_t width = source->GetType64(StreamsDataVideoImage::Width);
    const int64_t height = source->GetType64(StreamsDataVideoImage::Height);

    StreamsLib* chosen = nullptr;
    StreamsLib* last = nullptr;
    const int count = m_codecs.GetEntryCount();
    for (int n = 0; n < count; ++n) {
        const codecEntry& e = m_codecs.GetEntry(n);
        // A decoder makes its own target format: only an encode must make
        // exactly the format asked for.
        if (encode && e.target != t) continue;
        if (e.source != s) continue;
        if (e.width != 0 && int64_t(e.width) != width) continue;
        if (e.height != 0 && int64_t(e.height) != height) continue;
        StreamsLib* node = NodeAt(e.packIndex);
        if (!node) continue;
        if (preferred == -1 || e.packIndex == preferred) {
            chosen = node;
            break;
        }
        last = node;
    }
    if (!chosen) chosen = last;
    const int result = chosen ? chosen->Do(source, target) : STREAMS_NOT_SUPPORTED;

    if (verbose) LogMicroseconds("Do Performance:", QOVTime::GetCounterMicroseconds() - start, source);
    return result;
}

int StreamsPack::FindConversion(StreamsData* image, StreamsData* features) {
    const int64_t width = image->GetType64(StreamsDataVideoImage::Width);
    const int64_t height = image->GetType64(StreamsDataVideoImage::Height);
    const uint32_t code = uint32_t(image->GetType64(StreamsDataVideoImage::PixelFormat));
    // A record whose entry 0 already names a source asks how that format
    // becomes the image's: a decoder's choice is made per compressed source.
    int64_t from = 0;
    if (features->QueryType64N(StreamsDataCodecFeatures::Source, from, 0) != STREAMS_OK) from = 0;
    const int count = m_codecs.GetEntryCount();
    // The entry Convert would run: the preferred node's, the first entry that
    // makes the image without a preference for the format, and the last one
    // when the preferred node has no such conversion.
    const codecEntry* chosen = nullptr;
    const codecEntry* last = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_preferencesLock);
        for (int n = 0; n < count; ++n) {
            const codecEntry& e = m_codecs.GetEntry(n);
            if (e.width != 0 && width != 0 && int64_t(e.width) != width) continue;
            if (e.height != 0 && height != 0 && int64_t(e.height) != height) continue;
            if (e.target != code) continue;
            if (from != 0 && e.source != uint32_t(from)) continue;
            // A preference is keyed by the compressed side of a conversion.
            const bool decode = StreamsFourcc(e.target).GetKind() == kFourccKindVideo;
            const int64_t preferred = m_preferences.PreferredCodec(decode ? e.source : e.target);
            if (preferred == StreamsDataPack::kAnyCodec || preferred == e.packIndex) {
                chosen = &e;
                break;
            }
            last = &e;
        }
    }
    if (!chosen) chosen = last;
    if (!chosen) return STREAMS_NOT_SUPPORTED;
    const codecEntry& e = *chosen;
    features->SetType64N(StreamsDataCodecFeatures::Source, e.source, 0);
    features->SetType64N(StreamsDataCodecFeatures::Target, e.target, 0);
    features->SetType64N(StreamsDataCodecFeatures::CodedWidth, e.width, 0);
    features->SetType64N(StreamsDataCodecFeatures::CodedHeight, e.height, 0);
    features->SetType64N(StreamsDataCodecFeatures::DisplayWidth, e.displayWidth, 0);
    features->SetType64N(StreamsDataCodecFeatures::DisplayHeight, e.displayHeight, 0);
    features->SetType64N(StreamsDataCodecFeatures::Direction, e.direction, 0);
    features->SetType64N(StreamsDataCodecFeatures::CodecNode, e.packIndex, 0);
    features->SetTypePathN(StreamsDataCodecFeatures::Name, e.name, 0);
    return STREAMS_OK;
}
