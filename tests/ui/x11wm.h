#ifndef X11WM_H
#define X11WM_H

// The test displays run no window manager, so the tests play its part for
// the two requests a user makes through the title bar.

// Close button: a WM_DELETE_WINDOW client message to the window.
bool sendCloseRequest(const char *pDisplay, unsigned long iWindow);

// Minimise button: the window manager iconifies the window and records it
// in the window's WM_STATE property (ICCCM 4.1.3.1), which is what the
// toolkit watches.
bool markIconic(const char *pDisplay, unsigned long iWindow);

#endif // X11WM_H
