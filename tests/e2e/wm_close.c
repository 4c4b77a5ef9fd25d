/* Asks a window to close as a window manager's close box does: the WM_DELETE_WINDOW message of
 * the WM_PROTOCOLS the window takes part in. Works with and without a window manager.
 *
 *   wm_close WINDOW   the window's id (decimal or 0x...); exit status 0 once the message is
 *                     sent, 1 when the window does not take part in WM_DELETE_WINDOW. */
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: wm_close WINDOW\n");
        return 2;
    }
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "wm_close: no display\n");
        return 1;
    }
    Window w = (Window)strtoul(argv[1], NULL, 0);
    Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    Atom deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
    Atom* taken = NULL;
    int count = 0, takes = 0;
    if (XGetWMProtocols(d, w, &taken, &count)) {
        for (int i = 0; i < count; ++i) takes |= taken[i] == deleteWindow;
        XFree(taken);
    }
    if (!takes) {
        fprintf(stderr, "wm_close: window %s does not take WM_DELETE_WINDOW\n", argv[1]);
        return 1;
    }
    XEvent e;
    memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = protocols;
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)deleteWindow;
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XSync(d, False);
    XCloseDisplay(d);
    return 0;
}
