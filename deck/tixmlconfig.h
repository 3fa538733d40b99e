// The deck core's settings store: one XML file, "config.xml" in the core's
// data folder, organised like a registry. Keys are backslash-separated paths
// ("BQW\Advanced\Debug"); each key holds named values of type String, Dword
// or Binary. The in-memory tree is the truth while the program runs; the
// file is written on Flush, through a temporary file, keeping five earlier
// versions beside it (config.000.xml newest to config.004.xml).
#pragma once

#include "deck/bkos.h"

#include <cstddef>
#include <cstdint>
#include <string>

class TiXmlElement;

// Handle of the process-wide store.
constexpr intptr_t kConfigProcessStore = -1;

// Value types, as the "Type" attribute writes them.
enum ConfigType : int { kConfigKey = 0, kConfigString = 1, kConfigDword = 2, kConfigBinary = 3 };

// Answers besides 0 and lengths.
enum : int { kConfigFailed = -1, kConfigStringMissing = 3 };

// Limits: key paths and their parts, texts, binary values.
constexpr size_t kConfigMaxKeyPath = 63;
constexpr size_t kConfigMaxText = 259;
constexpr size_t kConfigMaxBinary = 511;

constexpr const char* kConfigFileName = "config.xml";
// The key of the core's own settings.
constexpr const char* kConfigKeyPath = "BQW\\Config";
constexpr const char* kConfigRootName = "BrennockConfig";
constexpr int kConfigNumberedCopies = 5;

class TiXmlConfig {
public:
    virtual ~TiXmlConfig();

    // -1: the process-wide store, loaded (or created) on first use; any
    // other value is taken as a store of one's own.
    static TiXmlConfig* GetInstance(intptr_t handle);

    // write 0 reads into *value (left as it was when missing), 1 writes it.
    static int AccessDword(intptr_t handle, const char* key, const char* name, int32_t* value, int write);
    // Reads copy the text into buffer (bufferSize bytes): a text that does
    // not fit is not copied, *length gets its length and the answer is -1.
    static int AccessString(intptr_t handle, const char* key, const char* name, char* buffer, size_t bufferSize,
                            int32_t* length, int write);
    // Reads decode into buffer (bufferSize bytes), with the same rule.
    static int AccessBinary(intptr_t handle, const char* key, const char* name, uint8_t* buffer, size_t bufferSize,
                            int32_t* length, int write);
    // 1 when the tree changed and was saved, 0 otherwise.
    static int Flush(intptr_t handle);

    // A store of the file at path, or null when the file parses without the
    // root element. An empty path gives a store that lives in memory only.
    static TiXmlConfig* Load(const char* path);
    static int Save(TiXmlConfig* store);
    static TiXmlElement* FindKey(TiXmlElement* element, const char* keyPath);
    static int CreateValue(TiXmlConfig* store, const char* key, const char* name, const char* text, int type);
    static int CreateDword(TiXmlConfig* store, const char* key, const char* name, int32_t value);

    intptr_t Handle() { return reinterpret_cast<intptr_t>(this); }
    const std::string& Path() const { return m_path; }
    bool Changed() const { return m_changed; }

    // Forgets the process-wide store, so the next use loads it afresh. For
    // tests, which run many starts in one process.
    static void ResetForTests();

private:
    TiXmlConfig();
    static TiXmlConfig* ProcessStore();
    static TiXmlElement* EnsureKey(TiXmlConfig* store, const char* key, bool topLevel);
    static int AppendValue(TiXmlConfig* store, TiXmlElement* keyElement, const TiXmlElement& value);
    int StringAccess(const char* key, const char* name, char* buffer, size_t bufferSize, int32_t* length, int write);
    int BinaryAccess(const char* key, const char* name, uint8_t* buffer, size_t bufferSize, int32_t* length,
                     int write);
    int DwordAccess(const char* key, const char* name, int32_t* value, int write);

    TiXmlElement* m_root = nullptr;
    bool m_changed = false;
    std::string m_path;
    BkCriticalSection m_lock;
};

// Two hexadecimal digits, either case, to one byte; -1 for anything else.
int HexPairToByte(const char* pair);

// Shifts config.000.xml .. config.<count-2>.xml up by one (dropping copy
// <count>) and puts the file's content into copy 000; 0 when there is no
// file, else 1.
int RotateNumberedCopies(const char* path, int count);
// Replaces path by the name of its copy number; -2 when that does not fit
// capacity, -1 (path unchanged) when the copy does not exist, else 0.
int FindNumberedCopy(char* path, size_t capacity, int number);
