// What a private X server shows of the application is what the toolkit
// last sent it, and what the toolkit knows of the pointer and the keys is
// what the server last sent the toolkit. A change to a widget is drawn when
// the toolkit handles the update request it posted, and the picture goes to
// the server on the toolkit's own connection; the server has handled every
// request sent before one it has answered, and every event it sent the
// toolkit (from xdotool's clicks and keys included) came before that
// answer. So before a test reads the screen back (ImageMagick's import),
// grabs a widget it has just changed, or looks at what xdotool's input
// did, it runs the posted events (layouts and paints) and makes a round
// trip on that connection, rather than waiting a while and hoping.
#pragma once

namespace testsupport {

// Runs the pending layouts and paints and waits until the X server has
// handled what they sent, and runs the events the server sent before its
// answer; round after round until a round paints nothing (a window mapped
// in one round is exposed and painted in the next). A widget that animates
// never rests, so it stops after a handful of rounds. Answers whether the
// windows came to rest. Without an X server (offscreen) only the posted
// events run.
bool SyncWithXServer();

}  // namespace testsupport
