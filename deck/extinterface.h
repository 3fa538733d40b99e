// The deck core's plain-function interface: a process-wide table of up to
// 64 external channels, each request handed to a channel as a command
// record.
#pragma once

#include "deck/ext.h"

#include <cstdint>

constexpr int kExtChannels = 64;
// Answers of ExtCommand and ExtClose.
constexpr uint32_t kExtBadIndex = 0xe8041001u;
constexpr uint32_t kExtNoChannel = 0xe8041005u;

// Makes the channel for a settings key: the deck channel, once it is
// registered. Without one, creating a channel fails.
using ExtChannelFactory = CExt* (*)(const char* keyPath);
void ExtSetChannelFactory(ExtChannelFactory factory);

int ExtInit();
int ExtStart();
// 0 (the channel index) or -1. Entry 0 holds the one channel of the
// process: a second call gives that channel the new host and answers 0.
int ExtCreate(void* context, ExtHostOpen open, ExtHostClose close, ExtHostFlush flush, ExtHostRead read,
              ExtHostWrite write);
int ExtOpen(int index);
uint32_t ExtCommand(int index, BQWCommand* record);
// Waits until the commands running on the channel have returned, then
// closes and deletes it.
uint32_t ExtClose(int index);
int ExtQuit();

// The channel at an index (null for none); only while nothing closes it.
CExt* ExtChannel(int index);
// Quits and forgets the initialisation. For tests, which run many starts
// in one process.
void ExtResetForTests();
