// Finds the cards in the machine: one device record per card, with its board
// type, device ID, number within its type, serial number and a printable
// description. Scanning opens and closes each card briefly; it does not take
// a card for the process.
#pragma once

#include "card/card.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A short list of 32-bit values inside a device record.
struct JUX2ValueList {
    uint32_t count;
    uint32_t values[5];
};

// One card, as the scanner found it (248 bytes, little-endian).
struct JUX2DeviceInfo {
    uint32_t boardType;    // one board-type bit
    uint32_t deviceId;     // register 50
    uint32_t boardNumber;  // within its board type, from 0
    uint32_t slot;         // the driver interface's slot word
    uint64_t serialNumber;
    char description[32];  // at most 31 characters, NUL-terminated
    uint16_t videoValues[11];
    uint8_t videoFlags[22];
    JUX2ValueList sampleRates;
    JUX2ValueList channelCounts;
    JUX2ValueList bitsPerSample;
    JUX2ValueList audioInputs;   // four-character codes
    JUX2ValueList audioOutputs;  // four-character codes
    uint16_t audioValues[11];
    uint32_t videoValue;
};
static_assert(offsetof(JUX2DeviceInfo, serialNumber) == 16 && offsetof(JUX2DeviceInfo, description) == 24 &&
                  offsetof(JUX2DeviceInfo, videoFlags) == 78 && offsetof(JUX2DeviceInfo, sampleRates) == 100 &&
                  offsetof(JUX2DeviceInfo, audioValues) == 220 && offsetof(JUX2DeviceInfo, videoValue) == 244 &&
                  sizeof(JUX2DeviceInfo) == 248,
              "the device record layout");

// The card object the scanner opens each board with.
class CJUX2Status : public CJUX2Card {};

class CJUX2DeviceScanner {
public:
    CJUX2DeviceScanner(bool scanNow = false, uint32_t boardTypeMask = kJUX2AllBoardTypes);
    CJUX2DeviceScanner(const CJUX2DeviceScanner& other) { DeepCopy(other); }
    virtual ~CJUX2DeviceScanner() = default;

    virtual CJUX2DeviceScanner& operator=(const CJUX2DeviceScanner& other);
    // Replaces the list with the cards of the board types in the mask (of
    // the types 2, 4, 8, 64, 128 and 256): types in ascending bit order,
    // boards in ascending number.
    virtual void Scan(uint32_t boardTypeMask);
    virtual size_t GetNumDevices() const { return m_devices.size(); }
    // With rescan, scans all board types first.
    virtual bool IsDeviceTypePresent(uint32_t boardType, bool rescan);
    virtual bool IsDeviceIDPresent(uint32_t deviceId, bool rescan);
    // False, and the record untouched, when the index is out of range.
    virtual bool GetDeviceRecord(size_t index, JUX2DeviceInfo* record, bool rescan);
    virtual const std::vector<JUX2DeviceInfo>& GetDeviceList() const { return m_devices; }
    // Stable, by the number within the board type.
    virtual void SortDeviceList();
    virtual void SetAudioAttributes(JUX2DeviceInfo* record, CJUX2Card* card);
    virtual void SetVideoAttributes(JUX2DeviceInfo* record);
    virtual void DeepCopy(const CJUX2DeviceScanner& other);

    // "<model name>- <number>[, Slot <slot>]" in the 32-byte field: a text
    // longer than 31 characters loses its last 8.
    static void FormatDescription(const char* modelName, uint32_t boardNumber, uint32_t slot, char field[32]);

private:
    std::vector<JUX2DeviceInfo> m_devices;
};
