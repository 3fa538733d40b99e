/*
 * Gives a test its own data home and puts the core's process-wide state back to its start.
 * FreshDeckStart empties the folder, points XDG_DATA_HOME at it and then calls RestartDeck; a test
 * that calls RestartDeck alone drops that state while its files stay.
 */
#include "tests/deck/support/deckstart.h"

#include "deck/bklog.h"
#include "deck/bkos.h"
#include "deck/comport.h"
#include "deck/tixmlconfig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

void RestartDeck() {
    bkLogResetForTests();
    TiXmlConfig::ResetForTests();
    ResetComPortProbeForTests();
    bkSetClockFunction(nullptr);
}

// Must run inside a test, since current_test_info() is null outside one.
std::string FreshDeckStart() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Parameterized tests carry slashes in their names: "A/B.C/0" becomes "A_B.C_0", one folder
    // instead of nested ones.
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    const fs::path home = fs::path(MERROW_TEST_OUTPUT_DIR) / "deck" / name;
    fs::remove_all(home);
    fs::create_directories(home);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    RestartDeck();
    return (home / kBkDataFolderName).string() + "/";
}

std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFileText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

bool FileThere(const std::string& path) { return fs::exists(path); }

std::vector<std::string> LogTexts() {
    std::vector<std::string> texts;
    char text[8192];
    size_t length = 0;
    // LogGet's result is both the cursor for the next call and the end mark, so a text is kept
    // only when the result is positive.
    for (int next = LogGet(0, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, text, sizeof text, &length);
         next > 0;
         next = LogGet(next, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, text, sizeof text, &length)) {
        texts.push_back(text);
    }
    return texts;
}
