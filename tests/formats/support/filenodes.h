// The file nodes of this folder, registered for a test.
#pragma once

// Registers the file nodes with the factory and makes sure the media
// registry knows them: the clip chooses its reader and writer through both,
// and a registry built earlier in the process would not list them. Answers
// the factory's answer: STREAMS_OK when every class was added.
[[nodiscard]] int RegisterFileNodesForTest();
