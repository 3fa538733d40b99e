// Adds the file node classes of this subsystem to the file factory, in the
// order in which the factory must try them, and the edit-list readers to
// theirs. Call once before the first use
// of the factory (the application at start-up, tests before they create
// file nodes); calling it again replaces the same constructors.
#pragma once

// STREAMS_OK, or the first failure of the factory.
[[nodiscard]] int RegisterFileNodes();
