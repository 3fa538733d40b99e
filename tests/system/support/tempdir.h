// A fresh directory (mkdtemp) removed with its contents afterwards.
#pragma once

#include <string>

class TempDir {
public:
    // parent: where to make it; the build tree when null (a disk-backed file
    // system on the machines we run on, unlike /tmp on some).
    explicit TempDir(const char* parent = nullptr);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool ok() const { return !m_path.empty(); }
    const std::string& path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};
