// The values a new settings file starts with, and the log's debug settings
// read from the store.
#pragma once

class TiXmlConfig;

// Writes every default into the store, then flushes it.
void WriteDefaultSettings(TiXmlConfig* store);
// Fills the log's flags and file name from the process-wide store. The log
// runs it under its own lock before its first message.
void LoadDebugSettings();

// A usable "DefaultLogName": a file name inside the data folder.
bool IsUsableLogName(const char* name);
