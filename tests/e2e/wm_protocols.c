/* Speaks to a window as a window manager does, through the WM_PROTOCOLS it takes part in.
 *
 *   wm_protocols close WINDOW   asks it to close, as a close box does (WM_DELETE_WINDOW)
 *   wm_protocols ping WINDOW    pings it (_NET_WM_PING) and waits up to 20 s for the answer: the
 *                               program has read every event sent before (keys typed, a click)
 *                               and is handling events again. Where a window manager runs, it
 *                               is then asked a question too (_NET_REQUEST_FRAME_EXTENTS) and
 *                               its answer waited for: a window the program asked it to show
 *                               before it answered the ping is shown by then.
 *
 * WINDOW is an id, decimal or 0x...; works with and without a window manager. Exit status 0 once
 * the message is sent (close) or answered (ping); 1 when the window does not take part in that
 * protocol, or the answer did not come. */
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <time.h>

static int takesPart(Display* d, Window w, Atom protocol) {
    Atom* taken = NULL;
    int count = 0, takes = 0;
    if (XGetWMProtocols(d, w, &taken, &count)) {
        for (int i = 0; i < count; ++i) takes |= taken[i] == protocol;
        XFree(taken);
    }
    return takes;
}

static void sendProtocol(Display* d, Window w, Atom protocols, Atom protocol) {
    XEvent e;
    memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = protocols;
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)protocol;
    e.xclient.data.l[1] = CurrentTime;
    e.xclient.data.l[2] = (long)w;
    XSendEvent(d, w, False, NoEventMask, &e);
    XFlush(d);
}

static Atom protocols, pingAtom, frameExtents;

static int isPingAnswer(const XEvent* e, Window w) {
    return e->type == ClientMessage && e->xclient.message_type == protocols && (Atom)e->xclient.data.l[0] == pingAtom &&
           (Window)e->xclient.data.l[2] == w;
}

static int isFrameExtents(const XEvent* e, Window w) {
    return e->type == PropertyNotify && e->xproperty.window == w && e->xproperty.atom == frameExtents;
}

// Waits up to 20 s for an event that matches; whether one came.
static int waitFor(Display* d, int (*matches)(const XEvent*, Window), Window w) {
    const time_t deadline = time(NULL) + 20;
    while (time(NULL) < deadline) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (matches(&e, w)) return 1;
        }
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(ConnectionNumber(d), &fds);
        struct timeval wait = {1, 0};
        select(ConnectionNumber(d) + 1, &fds, NULL, NULL, &wait);
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 3 || (strcmp(argv[1], "close") != 0 && strcmp(argv[1], "ping") != 0)) {
        fprintf(stderr, "usage: wm_protocols close|ping WINDOW\n");
        return 2;
    }
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "wm_protocols: no display\n");
        return 1;
    }
    const Window w = (Window)strtoul(argv[2], NULL, 0);
    protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    pingAtom = XInternAtom(d, "_NET_WM_PING", False);
    frameExtents = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
    const int ping = strcmp(argv[1], "ping") == 0;
    const Atom protocol = ping ? pingAtom : XInternAtom(d, "WM_DELETE_WINDOW", False);
    if (!takesPart(d, w, protocol)) {
        fprintf(stderr, "wm_protocols: window %s does not take %s\n", argv[2], ping ? "_NET_WM_PING" : "WM_DELETE_WINDOW");
        return 1;
    }
    const Window root = DefaultRootWindow(d);
    // The answer to a ping goes to the root window, for those who listen to it (Qt) or to its
    // children (Wine).
    if (ping) XSelectInput(d, root, StructureNotifyMask | SubstructureNotifyMask);
    sendProtocol(d, w, protocols, protocol);
    if (!ping) {
        XCloseDisplay(d);
        return 0;
    }
    if (!waitFor(d, isPingAnswer, w)) {
        fprintf(stderr, "wm_protocols: window %s did not answer the ping\n", argv[2]);
        return 1;
    }
    // The window manager, if one runs: asked for the frame of a window of our own, it answers by
    // setting a property on it, after what it was asked before.
    Atom type;
    int format;
    unsigned long items, left;
    unsigned char* data = NULL;
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    const int managed = XGetWindowProperty(d, root, check, 0, 1, False, AnyPropertyType, &type, &format, &items, &left,
                                           &data) == Success && items > 0;
    if (data) XFree(data);
    if (managed) {
        Window own = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(d, own, PropertyChangeMask);
        XEvent e;
        memset(&e, 0, sizeof e);
        e.xclient.type = ClientMessage;
        e.xclient.window = own;
        e.xclient.message_type = XInternAtom(d, "_NET_REQUEST_FRAME_EXTENTS", False);
        e.xclient.format = 32;
        XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XFlush(d);
        if (!waitFor(d, isFrameExtents, own)) {
            fprintf(stderr, "wm_protocols: the window manager did not answer\n");
            return 1;
        }
    }
    XCloseDisplay(d);
    return 0;
}
