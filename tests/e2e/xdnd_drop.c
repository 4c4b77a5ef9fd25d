/* Drops files on the window at a point of the screen, as a file manager does: the X drag and
 * drop protocol (XDND, version 5), offering the names as text/uri-list. Both windows take such
 * a drop: Qt's directly, Wine's as WM_DROPFILES.
 *
 *   xdnd_drop X Y FILE...   absolute names; exit status 0 once the window has taken the drop,
 *                           1 when it refused it or did not answer within 10 s. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

/* Plays the source side of a single drag, from finding the window to seeing it finish. main takes
   ownership of the selection, announces the drag with enter and position, then serves events until
   the target finishes or time runs out. The drop goes out only after a status that accepts, while
   the names travel separately, whenever the target asks for the selection. The functions that talk
   to the server share the connection and atoms kept here, so main opens the display and interns
   the atoms before calling them. */
static Display* d;
static Atom aware, enter, position, status, drop, finished, leave, selection, uriList, actionCopy, targets;

static void sendMessage(Window target, Atom type, long l0, long l1, long l2, long l3, long l4) {
    XEvent e;
    memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.display = d;
    e.xclient.window = target;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(d, target, False, NoEventMask, &e);
    XFlush(d);
}

/* A missing property still returns Success, with type None, so both are tested. Only its presence
   counts; the version stored in it is not looked at. */
static int isAware(Window w) {
    Atom type;
    int format;
    unsigned long items, rest;
    unsigned char* data = NULL;
    int found = XGetWindowProperty(d, w, aware, 0, 1, False, AnyPropertyType, &type, &format, &items, &rest, &data) ==
                    Success && type != None;
    if (data) XFree(data);
    return found;
}

/* The outermost window under the point that takes drops (a window manager's frame holds the
 * program's own window). */
static Window targetAt(Window root, int x, int y) {
    Window w = root, child;
    int cx, cy;
    /* Each pass asks which child of w holds the point and steps into it, so the walk goes from the
       root inwards and ends at the first aware window, or with None at the innermost one. The root
       itself is never tested. */
    while (XTranslateCoordinates(d, root, w, x, y, &cx, &cy, &child) && child != None) {
        w = child;
        if (isAware(w)) return w;
    }
    return None;
}

/* file:// and the name, bytes other than unreserved ones and '/' percent-encoded. */
static void appendUri(char* out, const char* name) {
    static const char hex[] = "0123456789ABCDEF";
    strcat(out, "file://");
    out += strlen(out);
    for (const unsigned char* p = (const unsigned char*)name; *p; ++p) {
        /* The loop stops at the terminating zero, which strchr would otherwise match. A space
           (0x20) becomes %20, and a byte 0xE3 becomes %E3. */
        if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || strchr("-._~/", *p)) {
            *out++ = (char)*p;
        } else {
            *out++ = '%';
            *out++ = hex[*p >> 4];
            *out++ = hex[*p & 15];
        }
    }
    /* Ends the line and the string, so the next call's strcat continues from here. */
    strcpy(out, "\r\n");
}

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: xdnd_drop X Y FILE...\n");
        return 2;
    }
    d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "xdnd_drop: no display\n");
        return 1;
    }
    aware = XInternAtom(d, "XdndAware", False);
    enter = XInternAtom(d, "XdndEnter", False);
    position = XInternAtom(d, "XdndPosition", False);
    status = XInternAtom(d, "XdndStatus", False);
    drop = XInternAtom(d, "XdndDrop", False);
    finished = XInternAtom(d, "XdndFinished", False);
    leave = XInternAtom(d, "XdndLeave", False);
    selection = XInternAtom(d, "XdndSelection", False);
    uriList = XInternAtom(d, "text/uri-list", False);
    actionCopy = XInternAtom(d, "XdndActionCopy", False);
    targets = XInternAtom(d, "TARGETS", False);

    size_t size = 1;
    for (int i = 3; i < argc; ++i) size += 3 * strlen(argv[i]) + 16;
    char* uris = calloc(size, 1);
    for (int i = 3; i < argc; ++i) appendUri(uris, argv[i]);

    const int x = atoi(argv[1]), y = atoi(argv[2]);
    Window root = DefaultRootWindow(d);
    /* Never mapped; it owns the selection and is the address for the target's replies. Events sent
       to it with no event mask reach the client that created it, so no XSelectInput is needed. */
    Window source = XCreateSimpleWindow(d, root, -10, -10, 1, 1, 0, 0, 0);
    Window target = targetAt(root, x, y);
    if (target == None) {
        fprintf(stderr, "xdnd_drop: no window takes drops at %d,%d\n", x, y);
        return 1;
    }
    /* Ownership comes before the first message, because the target may ask for the data as soon as
       it hears of the drag. */
    XSetSelectionOwner(d, selection, source, CurrentTime);
    /* The protocol version sits in the top byte; bit 0 left clear says that the types offered all
       fit in the last three values. */
    sendMessage(target, enter, (long)source, 5L << 24, (long)uriList, None, None);
    /* The point is packed as x in the high 16 bits and y in the low: 100,50 gives 6553650. */
    sendMessage(target, position, (long)source, 0, ((long)x << 16) | y, CurrentTime, (long)actionCopy);

    int dropped = 0;
    /* One deadline for the whole exchange, not for each answer. */
    const time_t deadline = time(NULL) + 10;
    while (time(NULL) < deadline) {
        /* XNextEvent would block past the deadline, so it is called only when an event is waiting. */
        if (!XPending(d)) {
            usleep(10000);
            continue;
        }
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == SelectionRequest) {
            XSelectionRequestEvent* r = &e.xselectionrequest;
            XEvent reply;
            memset(&reply, 0, sizeof reply);
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = r->requestor;
            reply.xselection.selection = r->selection;
            reply.xselection.target = r->target;
            reply.xselection.time = r->time;
            reply.xselection.property = r->property;
            if (r->target == uriList) {
                XChangeProperty(d, r->requestor, r->property, uriList, 8, PropModeReplace, (unsigned char*)uris,
                                (int)strlen(uris));
            } else if (r->target == targets) {
                Atom offered[2] = {targets, uriList};
                /* Format 32 data is passed as an array of longs, which Atom matches; the 2 counts
                   items, not bytes. */
                XChangeProperty(d, r->requestor, r->property, XA_ATOM, 32, PropModeReplace, (unsigned char*)offered, 2);
            } else {
                /* None as the property tells the requestor that this type is refused. */
                reply.xselection.property = None;
            }
            XSendEvent(d, r->requestor, False, NoEventMask, &reply);
            XFlush(d);
        } else if (e.type == ClientMessage && e.xclient.message_type == status && !dropped) {
            /* Bit 0 of the status says whether the target would accept a drop at this point. */
            if (!(e.xclient.data.l[1] & 1)) {
                sendMessage(target, leave, (long)source, 0, 0, 0, 0);
                fprintf(stderr, "xdnd_drop: the window does not take the files\n");
                return 1;
            }
            sendMessage(target, drop, (long)source, 0, CurrentTime, 0, 0);
            /* Further status messages are ignored from here, so the drop is sent once. */
            dropped = 1;
        } else if (e.type == ClientMessage && e.xclient.message_type == finished) {
            return 0;
        }
    }
    fprintf(stderr, "xdnd_drop: no answer from the window\n");
    return 1;
}
