/*
 * Opens the DV100 encoder or decoder library and keeps the one codec object created inside it.
 * Open picks the kind from the key, loads the library and creates the object; the DV calls then
 * pass through it, and Unload ends it before freeing the library. m_decoder records the kind and
 * steers which entries are used, so it must stay unchanged as long as m_handle is set.
 */
#include "streams/dynlib/dynlibmainconcept.h"

namespace {

// One table serves both libraries, in the order of EntryIndex: positions 0 to 3 are used with a
// decoder, 4 to 6 with an encoder.
const StreamsDynlibEntry kEntries[] = {
    {"DVNewDec"}, {"DVDoneDec"}, {"DVDecompressBuffer"}, {"DVGetInfoEx"},
    {"DVNewEnc"}, {"DVDoneEnc"}, {"DVCompressBuffer"},
};
static_assert(sizeof kEntries / sizeof kEntries[0] == DynlibMainConcept::kEntryCount, "one name per entry index");

constexpr StreamsDynlibCandidate::Place kFile = StreamsDynlibCandidate::kFile;

const StreamsDynlibCandidate kCandidates[] = {
    {0, "libmc_enc_dv100.so", kFile}, {0, "lib/libmc_enc_dv100.so", kFile},
    {1, "libmc_enc_dv100.so", kFile}, {1, "lib/libmc_enc_dv100.so", kFile},
    {2, "libmc_dec_dv100.so", kFile}, {2, "lib/libmc_dec_dv100.so", kFile},
    {3, "libmc_dec_dv100.so", kFile}, {3, "lib/libmc_dec_dv100.so", kFile},
};

}  // namespace

DynlibMainConcept::DynlibMainConcept() = default;

// Calls this class's own Unload, because the base destructor can no longer reach it and the codec
// object would be left behind.
DynlibMainConcept::~DynlibMainConcept() { DynlibMainConcept::Unload(); }

bool DynlibMainConcept::Open(int32_t key) {
    if (key < 0 || key > 3) return false;
    // A library still loaded from before goes with its handle first.
    if (IsLoaded()) Unload();
    // Set only after the Unload above, which reads the old value to choose between DVDoneDec and
    // DVDoneEnc. Key 1 gives false, key 2 gives true.
    m_decoder = key >= kKeyDecoder;
    SetTables(kEntries, kEntryCount, kCandidates, int32_t(sizeof kCandidates / sizeof kCandidates[0]));
    if (!Load(key)) return false;
    auto create = EntryAs<NewFn>(m_decoder ? kDVNewDec : kDVNewEnc);
    // A failure from here on leaves the library loaded with a null handle; the calls below then
    // answer 0, and the next Open or Unload frees it.
    if (!create) return false;
    m_handle = create();
    return m_handle != nullptr;
}

void DynlibMainConcept::Unload() {
    // The done call lives in the library, so it has to run before the library is freed. Clearing
    // the handle makes a repeated Unload harmless to it.
    if (m_handle) {
        if (auto done = EntryAs<DoneFn>(m_decoder ? kDVDoneDec : kDVDoneEnc)) done(m_handle);
        m_handle = nullptr;
    }
    StreamsDynlib::Unload();
}

int32_t DynlibMainConcept::DVDecompressBuffer(const void* source, uint32_t sourceSize, void* target,
                                              int32_t targetRowBytes, int32_t width, int32_t height,
                                              int32_t option1, uint32_t pixelOrder, int32_t option2,
                                              int32_t option3) {
    if (!m_decoder || !m_handle) return 0;
    auto call = EntryAs<DecompressBufferFn>(kDVDecompressBuffer);
    return call ? call(m_handle, source, sourceSize, target, targetRowBytes, width, height, option1, pixelOrder,
                       option2, option3)
                : 0;
}

int32_t DynlibMainConcept::DVGetInfoEx(const void* source, uint32_t sourceSize, int32_t* width, int32_t* height,
                                       uint32_t* format) {
    // The handle is not among the arguments, yet an open decoder is still required.
    if (!m_decoder || !m_handle) return 0;
    auto call = EntryAs<GetInfoExFn>(kDVGetInfoEx);
    return call ? call(source, sourceSize, width, height, format) : 0;
}

int32_t DynlibMainConcept::DVCompressBuffer(const void* source, int32_t sourceRowBytes, void* target,
                                            uint32_t targetCapacity, int32_t width, int32_t height,
                                            int32_t option1, uint32_t flags, uint32_t pixelOrder, int32_t option2,
                                            int32_t option3) {
    // The kind test is the reverse of the decoder calls: an encoder object is needed.
    if (m_decoder || !m_handle) return 0;
    auto call = EntryAs<CompressBufferFn>(kDVCompressBuffer);
    return call ? call(m_handle, source, sourceRowBytes, target, targetCapacity, width, height, option1, flags,
                       pixelOrder, option2, option3)
                : 0;
}
