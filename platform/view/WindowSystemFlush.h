#pragma once

namespace platform {

// Sends the window system every request the application has made of it so far. Qt's X11
// connection keeps some requests (a window's opacity) in a buffer that it sends only when its event
// loop next handles an event of the X server, or paints: a change made from a timer alone, as an
// animation's frame is, would wait there for the next mouse move. Nothing to do on other window
// systems.
void flushWindowSystem();

// Lets the immediate exit take the program's windows off the screen and close its connection to
// the window system, which a process that a hung mount keeps from ending would otherwise hold
// (its windows stay, frozen). On X11; elsewhere the windows go when the process has ended.
void releaseWindowSystemAtImmediateExit();

} // namespace platform
