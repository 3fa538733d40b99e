/*
 * Reads a folder's entries once, in the constructor, parting sure regular files from those only a
 * stat can settle, and splits paths at their last slash.
 */
#include "streams/clip/folderlisting.h"

#include <dirent.h>

#include <utility>

FolderListing::FolderListing(std::string folder) : m_folder(std::move(folder)) {
    DIR* handle = opendir(m_folder.c_str());
    if (!handle) return;
    while (const dirent* entry = readdir(handle)) {
        if (entry->d_type == DT_REG) {
            m_regular.emplace(entry->d_name);
        } else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            m_unsure.emplace_back(entry->d_name);
        }
    }
    closedir(handle);
}

std::string FolderListing::FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    // For "/a.wav" the slash is at 0 and substr would give an empty folder.
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string FolderListing::NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
