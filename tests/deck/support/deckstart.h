// A fresh start of the deck core for one test: its data folder in a new,
// empty folder under build/test-output, and the process-wide log, settings
// store, COM-port probe and clock as a new process finds them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Returns the data folder ("<XDG_DATA_HOME>/Brennock/"), not yet created.
std::string FreshDeckStart();
// The same data home again, as the next start of the program finds it.
void RestartDeck();

std::string ReadFileText(const std::string& path);
void WriteFileText(const std::string& path, const std::string& text);
bool FileThere(const std::string& path);

// The text (layout "text alone") of every entry in the log list, oldest first.
std::vector<std::string> LogTexts();
