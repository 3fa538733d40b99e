/*
 * Makes a uniquely named directory on construction and deletes its whole tree on destruction; an
 * empty path records that creation failed.
 */
#include "tests/system/support/tempdir.h"

#include <cstdlib>
#include <ftw.h>
#include <unistd.h>
#include <vector>

TempDir::TempDir(const char* parent) {
    std::string pattern = std::string(parent ? parent : MERROW_BINARY_DIR) + "/merrow-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data())) m_path = buffer.data();
}

TempDir::~TempDir() {
    if (m_path.empty()) return;
    // Contents go before their directory, since remove() needs it empty; symbolic links are not
    // followed.
    nftw(
        m_path.c_str(),
        [](const char* path, const struct stat*, int, struct FTW*) { return remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
}
