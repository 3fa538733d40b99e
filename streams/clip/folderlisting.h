// The names in one folder, read once. Opening an image sequence asks
// whether thousands of numbered files exist and looks for a sound file
// among them: one listing answers all of that, where a stat of each name
// would cost a system call a frame.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

class FolderListing {
public:
    // Lists folder ("." for the working folder); an unreadable folder lists
    // nothing.
    explicit FolderListing(std::string folder);

    const std::string& Folder() const { return m_folder; }
    // The entries the listing showed as regular files.
    const std::unordered_set<std::string>& RegularFiles() const { return m_regular; }
    // The entries that may be regular files all the same: links, and
    // entries whose kind the file system does not report. Only a stat tells.
    const std::vector<std::string>& UnsureFiles() const { return m_unsure; }
    bool IsRegularFile(const std::string& name) const { return m_regular.count(name) != 0; }

    // The folder of a path as the system resolves it (everything before
    // the last "/"; "." for none, "/" for a file at the root), and the name
    // after it.
    static std::string FolderOf(const std::string& path);
    static std::string NameOf(const std::string& path);

private:
    std::string m_folder;
    std::unordered_set<std::string> m_regular;
    std::vector<std::string> m_unsure;
};
