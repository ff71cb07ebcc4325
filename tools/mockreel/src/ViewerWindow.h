#pragma once

// Builds the viewer's window on `prototypesFolder`, runs the GTK main loop
// until the close button is clicked or the window is destroyed, then frees
// what the viewer holds. gtk_init must have run. Returns the exit code (0).
int runViewerWindow(const char* prototypesFolder);
