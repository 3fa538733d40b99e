/*
 * Builds a list of the installed boards by opening the board numbers of each wanted type in turn
 * until one does not open, and keeps one record per board. The record combines what the card
 * answers with what the model lists below say about its device ID. The list is a snapshot: the
 * presence tests and GetDeviceRecord read it without touching a card unless asked to rescan, which
 * replaces it with a scan of all board types.
 */
#include "card/devicescanner.h"

#include "card/devicefeatures.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

using namespace CJUX2DeviceID;

constexpr uint32_t kAudioControlRegister = 24;
constexpr uint32_t kAesInputBit = 1u << 21;
// Board numbers are 16-bit.
constexpr uint32_t kMaxBoardsPerType = 0x10000;

// Four ASCII characters packed into one number, the first in the top byte: 0x69 is i, 0x73 is s,
// 0x64 is d and 0x69 is i again.
constexpr uint32_t kSdiInput = 0x69736469;     // "isdi"
constexpr uint32_t kAesInput = 0x69616573;     // "iaes"
constexpr uint32_t kAnalogInput = 0x69616C67;  // "ialg"
constexpr uint32_t kOutput = 0x6F757420;       // "out "

constexpr uint32_t kHighRateModels[] = {
    VeskFulmar, VeskHeron,    VeskHeronPlus, VeskHeronDesk,  VeskTarnSwift, VeskIbis,         VeskIbisArray,
    TarnBolt,   SalixDogwood, Wicket,        TarnCrest,      TarnCrestMorph, VeskKestrel,     VeskKestrelMorph,
};

constexpr uint32_t kAnalogInputModels[] = {
    VeskHeron, VeskHeronPlus, VeskHeronDesk,  VeskTarnSwift, VeskIbis,         VeskIbisArray,
    VeskJacana, TarnBolt,     TarnCrest,      TarnCrestMorph, VeskKestrel,     VeskKestrelMorph,
};

// TarnBolt is in this list and in kEightChannelModels, so its channelCounts holds 6 and then 8; an
// ID in neither list leaves channelCounts empty.
constexpr uint32_t kSixChannelModels[] = {
    OemMarl,     VeskLark,      OemPellA,   OemPellAX,  OemPellB,      VeskWren,     VeskWrenDuo,  OemPellC,
    OemRookB,    OemRookA,      OemRookAX,  OemRookD,   OemRookC,      OemMarlDuo,   OemPellD,     OemMarlDuoP,
    VeskBrio,    VeskCalder,    VeskCalderDuo, VeskDunlin, VeskEgret,  QuillonA,     VeskGannetAlt, VeskGannet,
    VeskGannetDuo, TarnAlba,    Dunmore,    QuillonB,   DunmorePocket, DunmoreShelf, TarnBolt,
};

constexpr uint32_t kEightChannelModels[] = {
    VeskFulmar, SalixAsh,      VeskHeron, VeskHeronPlus, VeskHeronDesk, VeskTarnSwift,  SalixBirch,
    VeskIbis,   SalixCedar,    VeskIbisArray, VeskJacana, TarnBolt,    SalixDogwood,   Wicket,
    TarnCrest,  TarnCrestMorph, VeskKestrel, VeskKestrelMorph,
};

template <size_t N>
bool Listed(const uint32_t (&models)[N], uint32_t id) {
    return std::find(std::begin(models), std::end(models), id) != std::end(models);
}

// Drops the value without notice once the list is full, so an append cannot run past the array.
void Append(JUX2ValueList* list, uint32_t value) {
    if (list->count < sizeof(list->values) / sizeof(list->values[0])) list->values[list->count++] = value;
}

}  // namespace

CJUX2DeviceScanner::CJUX2DeviceScanner(bool scanNow, uint32_t boardTypeMask) {
    if (scanNow) Scan(boardTypeMask);
}

CJUX2DeviceScanner& CJUX2DeviceScanner::operator=(const CJUX2DeviceScanner& other) {
    if (this != &other) DeepCopy(other);
    return *this;
}

void CJUX2DeviceScanner::DeepCopy(const CJUX2DeviceScanner& other) { m_devices = other.m_devices; }

void CJUX2DeviceScanner::FormatDescription(const char* modelName, uint32_t boardNumber, uint32_t slot,
                                           char field[32]) {
    std::string text = modelName ? modelName : "";
    text += "- " + std::to_string(boardNumber);
    if (slot != 0) text += ", Slot " + std::to_string(slot);
    // A one-digit slot suffix such as ", Slot 5" is 8 characters long, so this removes it whole:
    // 33 characters become 25. The next line covers longer text, and 31 leaves the last byte of
    // the field as the terminating zero.
    if (text.size() > 31) text.resize(text.size() - 8);
    if (text.size() > 31) text.resize(31);
    std::memset(field, 0, 32);
    std::memcpy(field, text.data(), text.size());
}

void CJUX2DeviceScanner::Scan(uint32_t boardTypeMask) {
    m_devices.clear();
    for (uint32_t type = 1; type <= BOARDTYPE_JUX2; type <<= 1) {
        if ((boardTypeMask & type & kJUX2AllBoardTypes) == 0) continue;
        for (uint32_t number = 0; number < kMaxBoardsPerType; ++number) {
            CJUX2Status status;
            // The first number that does not open ends the type, so numbers must run from 0
            // without a gap to be found.
            if (!status.Open(number, false, type, nullptr)) break;
            JUX2DeviceInfo record{};
            record.boardType = type;
            record.deviceId = status.GetDeviceID();
            record.boardNumber = number;
            record.slot = status.GetSlotNumber();
            record.serialNumber = status.GetSerialNumber();
            FormatDescription(CJUX2GetModelName(record.deviceId), number, record.slot, record.description);
            SetVideoAttributes(&record);
            SetAudioAttributes(&record, &status);
            m_devices.push_back(record);
            // Closed only now because SetAudioAttributes reads a register through this object.
            status.Close();
            // A remote server offers one board of these types.
            if (type == BOARDTYPE_QLA || type == BOARDTYPE_TOLVAN) break;
        }
    }
}

bool CJUX2DeviceScanner::IsDeviceTypePresent(uint32_t boardType, bool rescan) {
    if (rescan) Scan(kJUX2AllBoardTypes);
    return std::any_of(m_devices.begin(), m_devices.end(),
                       [&](const JUX2DeviceInfo& d) { return d.boardType == boardType; });
}

bool CJUX2DeviceScanner::IsDeviceIDPresent(uint32_t deviceId, bool rescan) {
    if (rescan) Scan(kJUX2AllBoardTypes);
    return std::any_of(m_devices.begin(), m_devices.end(),
                       [&](const JUX2DeviceInfo& d) { return d.deviceId == deviceId; });
}

// The index follows the list's present order, so a rescan or SortDeviceList can change which board
// it means. With rescan, the list is renewed even if the answer is then false.
bool CJUX2DeviceScanner::GetDeviceRecord(size_t index, JUX2DeviceInfo* record, bool rescan) {
    if (rescan) Scan(kJUX2AllBoardTypes);
    if (!record || index >= m_devices.size()) return false;
    *record = m_devices[index];
    return true;
}

// Boards of equal number keep their order: type 1 boards 0 and 1 followed by type 2 board 0 become
// type 1 board 0, type 2 board 0, type 1 board 1.
void CJUX2DeviceScanner::SortDeviceList() {
    std::stable_sort(m_devices.begin(), m_devices.end(), [](const JUX2DeviceInfo& a, const JUX2DeviceInfo& b) {
        return a.boardNumber < b.boardNumber;
    });
}

void CJUX2DeviceScanner::SetVideoAttributes(JUX2DeviceInfo* record) {
    // Per-model constants that nothing in this system reads: left at zero.
    std::memset(record->videoValues, 0, sizeof(record->videoValues));
    std::memset(record->videoFlags, 0, sizeof(record->videoFlags));
    record->videoValue = 0;
}

void CJUX2DeviceScanner::SetAudioAttributes(JUX2DeviceInfo* record, CJUX2Card* card) {
    record->sampleRates = {};
    record->channelCounts = {};
    record->bitsPerSample = {};
    record->audioInputs = {};
    record->audioOutputs = {};
    const uint32_t id = record->deviceId;
    uint32_t audioControl = 0;
    // Without a card or a readable register the value is 0, so the AES input is left out; the
    // other entries do not depend on it.
    if (!card || !card->ReadRegister(kAudioControlRegister, &audioControl)) audioControl = 0;

    Append(&record->sampleRates, 48000);
    if (Listed(kHighRateModels, id)) Append(&record->sampleRates, 96000);
    Append(&record->bitsPerSample, 32);
    Append(&record->audioInputs, kSdiInput);
    if (audioControl & kAesInputBit) Append(&record->audioInputs, kAesInput);
    if (Listed(kAnalogInputModels, id)) Append(&record->audioInputs, kAnalogInput);
    Append(&record->audioOutputs, kOutput);
    if (Listed(kSixChannelModels, id)) Append(&record->channelCounts, 6);
    if (Listed(kEightChannelModels, id)) Append(&record->channelCounts, 8);
    // Per-model constants that nothing in this system reads: left at zero.
    std::memset(record->audioValues, 0, sizeof(record->audioValues));
}
