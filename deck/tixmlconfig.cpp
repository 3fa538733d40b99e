/*
 * Keeps settings as an XML tree in memory and mirrors it to one file. Load parses that file,
 * falling back to numbered copies and then to defaults. The Access calls turn a handle into a
 * store, walk the tree by backslash-separated key paths and mark the store changed when a write
 * alters it. Flush rotates the numbered copies and lets Save write the tree. Nested calls take a
 * store's lock again while it is held, so that lock must admit the same thread twice.
 */
#include "deck/tixmlconfig.h"

#include "deck/defaultsettings.h"

#include <tinyxml.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <strings.h>
#include <unistd.h>
#include <vector>

namespace {

// Nothing here logs: the log reads its settings from this store while it
// holds its own lock, so the store may never wait on the log.

TiXmlConfig* s_processStore = nullptr;
std::mutex s_processStoreGuard;

const char* const kStructureComment = "BrennockConfig xml structure version 1,0";
const char* const kTypesComment = "Key Types 0=Key,1=String,2=Dword,3=Binary";

// Element names must be XML names, or the file written would not parse
// back and every setting in it would be lost.
bool IsXmlName(const std::string& name) {
    if (name.empty() || name.size() > kConfigMaxKeyPath) {
        return false;
    }
    // A digit, dot or hyphen is refused in first place though the loop below takes it further in:
    // "deck-2" passes, "2deck" does not. A backslash fails anywhere, which keeps a path from
    // passing as a single name.
    if (!(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_')) {
        return false;
    }
    for (const char c : name) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.')) {
            return false;
        }
    }
    return true;
}

bool ValidKeyPath(const char* key) { return key != nullptr && std::strlen(key) <= kConfigMaxKeyPath; }

TiXmlText* TextChild(TiXmlElement* element) {
    TiXmlNode* first = element->FirstChild();
    return first ? first->ToText() : nullptr;
}

// A text node as the element's first child, for an element read back
// without one.
void PutFirstText(TiXmlElement* element, const char* text) {
    // TextChild looks at the first child alone, so text appended behind another node would be
    // written but never found again.
    if (element->FirstChild()) {
        element->InsertBeforeChild(element->FirstChild(), TiXmlText(text));
    } else {
        element->InsertEndChild(TiXmlText(text));
    }
}

bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Writes bytes to path through a temporary file beside it, so a crash or a
// full disk leaves the old file whole.
bool WriteAtomically(const std::string& path, const std::function<bool(FILE*)>& body) {
    const std::string temporary = path + ".tmp";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    // Each later step stands before "&& ok" so that it runs even after a failure; the stream has
    // to be closed either way. The data is synced before the rename, or the new name could reach
    // the disk ahead of its contents.
    bool ok = body(file);
    ok = std::fflush(file) == 0 && ok;
    ok = fsync(fileno(file)) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    if (!ok || bkOSRename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool SaveDocument(const TiXmlDocument& document, const std::string& path) {
    return WriteAtomically(path, [&](FILE* file) { return document.SaveFile(file) && !std::ferror(file); });
}

bool ReadWhole(const std::string& path, std::vector<char>* bytes) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        bytes->insert(bytes->end(), chunk, chunk + n);
    }
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

bool CopyFileContents(const std::string& from, const std::string& to) {
    std::vector<char> bytes;
    if (!ReadWhole(from, &bytes)) {
        return false;
    }
    return WriteAtomically(to, [&](FILE* file) {
        return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    });
}

// Puts the number before the extension: "/a/store.xml" with 3 becomes "/a/store.003.xml". A dot
// counts only after the last slash, so "/a.b/store" has no extension and becomes "/a.b/store.003".
std::string NumberedName(const std::string& path, int number) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%03d", number);
    if (!hasExtension) {
        return path + suffix;
    }
    return path.substr(0, dot) + suffix + "." + path.substr(dot + 1);
}

bool Parses(TiXmlDocument* document, const std::string& path) {
    document->Clear();
    return document->LoadFile(path.c_str());
}

// A file that does not parse is kept beside the store as "<path>.bad".
void SetAside(const std::string& path) {
    if (!FileExists(path)) {
        return;
    }
    const std::string bad = path + ".bad";
    unlink(bad.c_str());
    bkOSRename(path.c_str(), bad.c_str());
}

// The document takes ownership of the declaration given to LinkEndChild, while InsertEndChild
// stores a copy of root, so the caller keeps its own tree.
TiXmlDocument NewDocument(const TiXmlElement& root) {
    TiXmlDocument document;
    document.LinkEndChild(new TiXmlDeclaration("1.0", "iso-8859-1", ""));
    document.InsertEndChild(root);
    return document;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Two hexadecimal digits, either case, to one byte; -1 for anything else.
int HexPairToByte(const char* pair) {
    const int high = HexDigit(pair[0]);
    // The second character is read only once the first proved to be a digit, so an empty string is
    // not read past its end. "7f" gives 7 * 16 + 15 = 127.
    const int low = high < 0 ? -1 : HexDigit(pair[1]);
    return low < 0 ? -1 : high * 16 + low;
}

TiXmlConfig::TiXmlConfig() { bkCriticalSectionInit(&m_lock); }

TiXmlConfig::~TiXmlConfig() {
    delete m_root;
    bkCriticalSectionDelete(&m_lock);
}

// Loads with the guard held, so concurrent first callers share one store. Nothing Load calls may
// ask for the process store, since one thread cannot take a std::mutex twice. Without a data
// folder the path stays empty and the store lives in memory alone. After a null from Load the next
// call tries again.
TiXmlConfig* TiXmlConfig::ProcessStore() {
    std::lock_guard<std::mutex> hold(s_processStoreGuard);
    if (s_processStore == nullptr) {
        char folder[PATH_MAX];
        std::string path;
        if (bkOSDataFolder(folder, sizeof folder, 0) == 0) {
            path = std::string(folder) + kConfigFileName;
        }
        s_processStore = Load(path.c_str());
    }
    return s_processStore;
}

// Any handle but the process one is taken as a store's address without a check, so it must belong
// to a live store.
TiXmlConfig* TiXmlConfig::GetInstance(intptr_t handle) {
    if (handle == kConfigProcessStore) {
        return ProcessStore();
    }
    return reinterpret_cast<TiXmlConfig*>(handle);
}

// Pointers obtained from ProcessStore earlier dangle after this, and unsaved changes are dropped,
// since the destructor does not save.
void TiXmlConfig::ResetForTests() {
    std::lock_guard<std::mutex> hold(s_processStoreGuard);
    delete s_processStore;
    s_processStore = nullptr;
}

TiXmlConfig* TiXmlConfig::Load(const char* path) {
    const std::string file = path ? path : "";
    TiXmlDocument document;
    bool parsed = !file.empty() && Parses(&document, file);
    if (!parsed && !file.empty()) {
        // The newest numbered copy that parses stands in for a broken or
        // missing file.
        for (int n = 0; n <= kConfigNumberedCopies && !parsed; ++n) {
            // RotateNumberedCopies puts the most recent copy at 0, so counting up goes from newest
            // to oldest.
            const std::string copy = NumberedName(file, n);
            TiXmlDocument candidate;
            if (!FileExists(copy) || !Parses(&candidate, copy)) {
                continue;
            }
            // The broken file has to move away before the copy takes its name, or it would be
            // overwritten. If the copying fails, the loop goes on to the next number.
            SetAside(file);
            if (CopyFileContents(copy, file)) {
                parsed = Parses(&document, file);
            }
        }
    }
    if (parsed) {
        TiXmlElement* root = document.FirstChildElement(kConfigRootName);
        // A file that parses but lacks the root element yields no store at all; the defaults do
        // not replace it.
        if (root == nullptr) {
            return nullptr;
        }
        auto* store = new TiXmlConfig;
        // The document owns its nodes and dies with this function, so the store gets a clone,
        // which its destructor deletes.
        store->m_root = static_cast<TiXmlElement*>(root->Clone());
        store->m_path = file;
        return store;
    }

    TiXmlElement root(kConfigRootName);
    TiXmlComment structure;
    structure.SetValue(kStructureComment);
    TiXmlComment types;
    types.SetValue(kTypesComment);
    root.InsertEndChild(structure);
    root.InsertEndChild(types);
    auto* store = new TiXmlConfig;
    store->m_root = static_cast<TiXmlElement*>(root.Clone());
    WriteDefaultSettings(store);
    store->m_path = file;
    if (!file.empty()) {
        SetAside(file);
        SaveDocument(NewDocument(*store->m_root), file);
    }
    store->m_changed = false;
    return store;
}

// Answers 1 only when the file was written; 0 stands for nothing to save as well as for a failed
// write, which leaves m_changed set.
int TiXmlConfig::Save(TiXmlConfig* store) {
    if (store == nullptr) {
        return 0;
    }
    BkSectionLock hold(&store->m_lock);
    if (!store->m_changed || store->m_path.empty()) {
        return 0;
    }
    // What the file holds outside the root element is kept; a file deleted
    // or broken meanwhile is rewritten from the tree rather than losing the
    // changes.
    TiXmlDocument document;
    TiXmlElement* onDisk = Parses(&document, store->m_path) ? document.FirstChildElement(kConfigRootName) : nullptr;
    bool saved;
    if (onDisk) {
        document.ReplaceChild(onDisk, *store->m_root);
        saved = SaveDocument(document, store->m_path);
    } else {
        SetAside(store->m_path);
        saved = SaveDocument(NewDocument(*store->m_root), store->m_path);
    }
    if (!saved) {
        return 0;
    }
    store->m_changed = false;
    return 1;
}

int TiXmlConfig::Flush(intptr_t handle) {
    TiXmlConfig* store = GetInstance(handle);
    if (store == nullptr) {
        return kConfigFailed;
    }
    BkSectionLock hold(&store->m_lock);
    // Leaving before the rotation keeps idle flushes from pushing older copies out in favour of
    // identical ones.
    if (!store->m_changed) {
        return 0;
    }
    // Rotated before the save, while the file still holds the previous settings, so that copy 0
    // becomes the state to fall back to.
    RotateNumberedCopies(store->m_path.c_str(), kConfigNumberedCopies);
    const int saved = Save(store);
    store->m_changed = false;
    if (!saved) {
        RotateNumberedCopies(store->m_path.c_str(), kConfigNumberedCopies);
    }
    return saved;
}

// Walks one level per path part: "Deck\Port" looks for Deck under element, then Port under Deck.
// The first element of that name is taken whatever its Type, so keys and values share one set of
// names. An empty part, as from a doubled backslash, finds nothing. A null element answers null,
// which lets callers nest two lookups unchecked.
TiXmlElement* TiXmlConfig::FindKey(TiXmlElement* element, const char* keyPath) {
    if (element == nullptr || keyPath == nullptr) {
        return nullptr;
    }
    std::string component;
    for (const char* p = keyPath;; ++p) {
        if (*p == '\\' || *p == '\0') {
            element = element->FirstChildElement(component.c_str());
            if (element == nullptr || *p == '\0') {
                return element;
            }
            component.clear();
        } else {
            component += *p;
        }
    }
}

// The key's element, made when missing: the path's last part as a Key
// under its parent (made the same way); a missing top-level key only when
// topLevel is set.
TiXmlElement* TiXmlConfig::EnsureKey(TiXmlConfig* store, const char* key, bool topLevel) {
    TiXmlElement* keyElement = FindKey(store->m_root, key);
    if (keyElement != nullptr) {
        return keyElement;
    }
    const std::string path = key;
    // A leading backslash gives split 0 and falls through to the name check, which refuses it; the
    // lookup at the end then answers null.
    const size_t split = path.rfind('\\');
    if (split != std::string::npos && split > 0) {
        // CreateValue calls back into EnsureKey for the parent, so a path is built from the top:
        // for "A\B\C" first A, then B, then C. It passes topLevel as true, so a false here stops
        // only a missing one-part key. Its answer can be ignored, because the final lookup tells
        // whether the key exists.
        CreateValue(store, path.substr(0, split).c_str(), path.substr(split + 1).c_str(), "", kConfigKey);
    } else if (topLevel && IsXmlName(path)) {
        TiXmlElement top(path.c_str());
        top.SetAttribute("Type", kConfigKey);
        top.InsertEndChild(TiXmlText(""));
        store->m_root->InsertEndChild(top);
        store->m_changed = true;
    }
    return FindKey(store->m_root, key);
}

// Appends the value's element under the key; a name already there (as a
// value or a key) is refused.
int TiXmlConfig::AppendValue(TiXmlConfig* store, TiXmlElement* keyElement, const TiXmlElement& value) {
    // The name check must precede the lookup, because FindKey would read a backslash in the name
    // as a path.
    if (keyElement == nullptr || !IsXmlName(value.Value()) || FindKey(keyElement, value.Value()) != nullptr) {
        return kConfigFailed;
    }
    // The tree stores a copy, so value may be a local of the caller.
    keyElement->InsertEndChild(value);
    store->m_changed = true;
    return 0;
}

int TiXmlConfig::CreateValue(TiXmlConfig* store, const char* key, const char* name, const char* text, int type) {
    if (store == nullptr || !ValidKeyPath(key)) {
        return kConfigFailed;
    }
    BkSectionLock hold(&store->m_lock);
    TiXmlElement* keyElement = EnsureKey(store, key, true);
    // A null name asks for the key alone; the 0 does not say whether the key could be made.
    if (name == nullptr) {
        return 0;
    }
    TiXmlElement value(name);
    value.SetAttribute("Type", type);
    value.InsertEndChild(TiXmlText(text ? text : ""));
    return AppendValue(store, keyElement, value);
}

int TiXmlConfig::CreateDword(TiXmlConfig* store, const char* key, const char* name, int32_t value) {
    if (store == nullptr || !ValidKeyPath(key) || name == nullptr) {
        return kConfigFailed;
    }
    BkSectionLock hold(&store->m_lock);
    TiXmlElement element(name);
    element.SetAttribute("Value", value);
    element.SetAttribute("Type", kConfigDword);
    // With topLevel false a missing one-part key comes back null and AppendValue fails: "Deck"
    // must already exist, while "Deck\Port" is made on demand.
    return AppendValue(store, EnsureKey(store, key, false), element);
}

int TiXmlConfig::AccessDword(intptr_t handle, const char* key, const char* name, int32_t* value, int write) {
    TiXmlConfig* store = GetInstance(handle);
    return store ? store->DwordAccess(key, name, value, write) : kConfigFailed;
}

int TiXmlConfig::DwordAccess(const char* key, const char* name, int32_t* value, int write) {
    BkSectionLock hold(&m_lock);
    TiXmlElement* element = ValidKeyPath(key) ? FindKey(FindKey(m_root, key), name) : nullptr;
    if (element == nullptr) {
        if (!write || value == nullptr) {
            return kConfigFailed;
        }
        return CreateDword(this, key, name, *value);
    }
    if (!write) {
        if (value == nullptr) {
            return 0;
        }
        if (element->Attribute("Value") == nullptr) {
            *value = -1;
            return kConfigFailed;
        }
        int stored = 0;
        // Text that does not convert leaves the caller's value as it was, with answer 0; a missing
        // attribute gives -1 and a failure.
        if (element->QueryIntAttribute("Value", &stored) == TIXML_SUCCESS) {
            *value = stored;
        }
        return 0;
    }
    if (value == nullptr) {
        return kConfigFailed;
    }
    int stored = 0;
    const bool present = element->Attribute("Value") != nullptr;
    if (present && element->QueryIntAttribute("Value", &stored) != TIXML_SUCCESS) {
        stored = 0;
    }
    // An equal value leaves m_changed alone, which spares the next Flush a rotation and a write.
    if (!present || stored != *value) {
        element->SetAttribute("Value", *value);
        m_changed = true;
    }
    return 0;
}

int TiXmlConfig::AccessString(intptr_t handle, const char* key, const char* name, char* buffer, size_t bufferSize,
                              int32_t* length, int write) {
    TiXmlConfig* store = GetInstance(handle);
    return store ? store->StringAccess(key, name, buffer, bufferSize, length, write) : kConfigFailed;
}

int TiXmlConfig::StringAccess(const char* key, const char* name, char* buffer, size_t bufferSize, int32_t* length,
                              int write) {
    if (write && buffer && std::strlen(buffer) > kConfigMaxText) {
        return kConfigFailed;
    }
    BkSectionLock hold(&m_lock);
    if (!ValidKeyPath(key)) {
        return kConfigFailed;
    }
    TiXmlElement* keyElement = FindKey(m_root, key);
    const bool nonEmpty = buffer && buffer[0] != '\0';
    if (keyElement == nullptr) {
        if (write && nonEmpty) {
            // Key and value are made together here, yet the call still answers
            // kConfigStringMissing; creation under an existing key answers 0 instead.
            CreateValue(this, key, name, buffer, kConfigString);
        }
        return kConfigStringMissing;
    }
    TiXmlElement* element = FindKey(keyElement, name);
    if (element == nullptr) {
        if (!write || !nonEmpty) {
            return kConfigStringMissing;
        }
        return CreateValue(this, key, name, buffer, kConfigString);
    }
    TiXmlText* text = TextChild(element);
    if (!write) {
        // An empty value read back from the file has no text node; the answer is 0 and neither
        // buffer nor length is written.
        if (text == nullptr) {
            return 0;
        }
        const int32_t stored = int32_t(std::strlen(text->Value()));
        if (length) {
            *length = stored;
        }
        if (buffer == nullptr) {
            return stored;
        }
        // The terminator needs room too: "NTSC" has 4 characters and takes a buffer of 5. length
        // is already set, so a caller refused here can learn the size to bring.
        if (size_t(stored) + 1 > bufferSize) {
            return kConfigFailed;
        }
        std::memcpy(buffer, text->Value(), size_t(stored) + 1);
        return 0;
    }
    if (text) {
        if (length) {
            *length = int32_t(std::strlen(text->Value()));
        }
        if (buffer == nullptr) {
            return int32_t(std::strlen(text->Value()));
        }
        // Case is ignored, so writing "PAL" over "Pal" keeps the stored spelling and does not mark
        // the store changed.
        if (strcasecmp(text->Value(), buffer) == 0) {
            return 0;
        }
        text->SetValue(buffer);
    } else {
        if (buffer == nullptr) {
            return 0;
        }
        PutFirstText(element, buffer);
    }
    m_changed = true;
    const int32_t written = int32_t(std::strlen(buffer));
    if (length) {
        *length = written;
    }
    return written;
}

int TiXmlConfig::AccessBinary(intptr_t handle, const char* key, const char* name, uint8_t* buffer, size_t bufferSize,
                              int32_t* length, int write) {
    TiXmlConfig* store = GetInstance(handle);
    return store ? store->BinaryAccess(key, name, buffer, bufferSize, length, write) : kConfigFailed;
}

int TiXmlConfig::BinaryAccess(const char* key, const char* name, uint8_t* buffer, size_t bufferSize,
                              int32_t* length, int write) {
    // A write takes its byte count from length and later reports through it, so length is
    // required; a null buffer is accepted for zero bytes.
    if (write && (length == nullptr || *length < 0 || size_t(*length) > kConfigMaxBinary ||
                  (buffer == nullptr && *length > 0))) {
        return kConfigFailed;
    }
    BkSectionLock hold(&m_lock);
    if (!ValidKeyPath(key)) {
        return kConfigFailed;
    }
    TiXmlElement* keyElement = FindKey(m_root, key);
    TiXmlElement* element = FindKey(keyElement, name);
    if (element == nullptr) {
        if (!write) {
            return keyElement == nullptr ? 0 : kConfigFailed;
        }
        if (CreateValue(this, key, name, "", kConfigBinary) != 0) {
            return kConfigFailed;
        }
        // The tree holds a copy of what CreateValue built, so the element has to be looked up.
        element = FindKey(FindKey(m_root, key), name);
        if (element == nullptr) {
            return kConfigFailed;
        }
    }
    TiXmlText* text = TextChild(element);
    if (!write) {
        if (text == nullptr || buffer == nullptr) {
            return 0;
        }
        const char* hex = text->Value();
        const size_t digits = std::strlen(hex);
        if (digits % 2 != 0) {
            return kConfigFailed;
        }
        const size_t count = digits / 2;
        // Reported before the size and the digits are checked, so length can be set although the
        // read fails.
        if (length) {
            *length = int32_t(count);
        }
        if (count > bufferSize) {
            return kConfigFailed;
        }
        // Decoded in full before the caller's buffer is touched, so a broken
        // value leaves it as it was.
        std::vector<uint8_t> bytes(count);
        for (size_t i = 0; i < count; ++i) {
            const int byte = HexPairToByte(hex + 2 * i);
            if (byte < 0) {
                return kConfigFailed;
            }
            bytes[i] = uint8_t(byte);
        }
        if (count) {
            std::memcpy(buffer, bytes.data(), count);
        }
        return int32_t(count);
    }
    // Two digits per byte, high half first: 0x0A, 0xFF becomes "0AFF". After a change both length
    // and the answer are the digit count, here 4, whereas reading the value back gives 2 bytes; a
    // caller reusing length must set it again.
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (int32_t i = 0; i < *length; ++i) {
        encoded += kHex[buffer[i] >> 4];
        encoded += kHex[buffer[i] & 15];
    }
    if (text && encoded.size() == std::strlen(text->Value()) && strcasecmp(encoded.c_str(), text->Value()) == 0) {
        return 0;
    }
    if (text) {
        text->SetValue(encoded.c_str());
    } else {
        // A value read back from the file has no text node when it was
        // empty; the write still has to land.
        PutFirstText(element, encoded.c_str());
    }
    m_changed = true;
    *length = int32_t(encoded.size());
    return *length;
}

int RotateNumberedCopies(const char* path, int count) {
    // Nothing moves without a current file, so a lost file does not age the copies out.
    if (path == nullptr || path[0] == '\0' || !FileExists(path)) {
        return 0;
    }
    const std::string file = path;
    // With count 3, 003 is deleted, 001 moves to 002, 000 to 001, and the file is copied to 000.
    // Going from the highest number down keeps a copy from being overwritten before it has moved
    // on. The file is copied, not renamed, so it stays in place.
    unlink(NumberedName(file, count).c_str());
    // Where a rename fails the copy is written over instead; either way
    // every copy ends whole, since copies are written atomically.
    for (int n = count - 1; n >= 1; --n) {
        const std::string older = NumberedName(file, n - 1);
        if (!FileExists(older)) {
            continue;
        }
        const std::string newer = NumberedName(file, n);
        if (bkOSRename(older.c_str(), newer.c_str()) != 0) {
            CopyFileContents(older, newer);
        }
    }
    CopyFileContents(file, NumberedName(file, 0));
    return 1;
}

// The plain file name goes in through path and the numbered one comes out, written only on
// success. capacity counts the terminator; -2 means the name would not fit, which is checked
// before the file is looked for.
int FindNumberedCopy(char* path, size_t capacity, int number) {
    if (path == nullptr) {
        return kConfigFailed;
    }
    const std::string name = NumberedName(path, number);
    if (name.size() + 1 > capacity) {
        return -2;
    }
    if (!FileExists(name)) {
        return kConfigFailed;
    }
    std::memcpy(path, name.c_str(), name.size() + 1);
    return 0;
}
