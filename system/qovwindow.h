// Raising another program's top-level window, found by its title.
#pragma once

// title is the whole title (compared without regard to ASCII case) or, when
// it begins with "*", a suffix the title must end with. The first matching
// window of the window manager's client list is taken: a minimized one is
// restored without touching the focus, any other is activated through the
// window manager. False without a display, a client list or a match.
bool QOVActivateWindowByTitle(const char* title);
