// Adds this subsystem's codec node classes to the codec factory, so the
// codec pack can create them by class name. Called once at start-up,
// before the first pack opens; tests that use the pack call it.
#pragma once

// STREAMS_OK, or the factory's first refusal.
int RegisterCodecNodes();
