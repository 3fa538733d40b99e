// The deck subsystem's classes for the framework's protocol-node factory.
#pragma once

// Adds the three deck-protocol node classes to the protocol factory and
// makes the 9-pin deck channel the one the deck core creates. Called once at
// start-up, before the first deck control node is built.
void RegisterProtocolNodes();
