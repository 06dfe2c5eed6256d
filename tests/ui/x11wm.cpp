/*
 * Plays the window manager's part with plain Xlib calls. Both functions open their own connection
 * to the given display, make one request or change for the window and close the connection again,
 * and both return false when the display cannot be opened.
 */
#include "x11wm.h"

// Kept apart from every Qt header: Xlib defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

bool sendCloseRequest(const char *pDisplay, unsigned long iWindow)
{
    Display *pConnection = XOpenDisplay(pDisplay);
    if (!pConnection)
        return false;
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = iWindow;
    event.xclient.message_type = XInternAtom(pConnection, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(pConnection, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool bSent = XSendEvent(pConnection, iWindow, False, NoEventMask, &event) != 0;
    XSync(pConnection, False);
    XCloseDisplay(pConnection);
    return bSent;
}

bool markIconic(const char *pDisplay, unsigned long iWindow)
{
    Display *pConnection = XOpenDisplay(pDisplay);
    if (!pConnection)
        return false;
    const Atom wmState = XInternAtom(pConnection, "WM_STATE", False);
    // state, icon window
    const long data[2] = {IconicState, None};
    // Xlib reads format 32 data as an array of long, even where long has 64 bits, so the 2 counts
    // longs, not bytes.
    XChangeProperty(pConnection, iWindow, wmState, wmState, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(data), 2);
    XSync(pConnection, False);
    XCloseDisplay(pConnection);
    return true;
}
