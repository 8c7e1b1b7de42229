#pragma once

class QWidget;

namespace platform {

// Keeps a top-level window at the size its content is laid out for. The window offers no
// maximise button, and a maximised or full-screen state, whether the program or the window
// manager asks for it, is turned back into the normal state at the window's own size. The
// caller fixes that size (setFixedSize, or a fixed size constraint of the window's layout);
// while its minimum and maximum differ (an animated resize) the window takes what it is given.
// Call on a new window, before its content is set up: changing its flags re-parents the window
// (and hides it when shown).
void keepWindowAtItsSize(QWidget *window);

} // namespace platform
