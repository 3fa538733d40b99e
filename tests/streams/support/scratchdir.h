// A fresh folder (mkdtemp) for one test, removed with its contents
// afterwards, and small whole-file helpers.
#pragma once

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

// Keeps the folder's path as its only state: an empty path means that the folder could not be
// made, so a test asks ok() before it uses path() or File(). The destructor removes the tree under
// that same path. The two helpers below take full paths, such as those File() builds.
class ScratchDir {
public:
    // parent: where to make it; the build tree when null.
    explicit ScratchDir(const std::string& parent = MERROW_BINARY_DIR) {
        std::string pattern = parent + "/merrow-streams-XXXXXX";
        // mkdtemp replaces the X characters in place, so it needs a writable copy with a
        // terminator.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data())) m_path = buffer.data();
    }
    ~ScratchDir() {
        if (m_path.empty()) return;
        // FTW_DEPTH visits contents before their folder, which remove() needs empty; FTW_PHYS
        // keeps the walk from following links out of the tree.
        nftw(
            m_path.c_str(), [](const char* path, const struct stat*, int, struct FTW*) { return remove(path); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    bool ok() const { return !m_path.empty(); }
    const std::string& path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* f = fopen(path.c_str(), "rb");
    // A file that cannot be opened reads like an empty one.
    if (!f) return bytes;
    uint8_t chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    fclose(f);
    return bytes;
}

inline bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return out.good();
}
