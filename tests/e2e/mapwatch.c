/* Prints the title of every top-level window the X server maps, one line each, as it happens.
 * Polling with xdotool can miss a window that is shown and hidden again between two looks;
 * the server's MapNotify events cannot be missed. Menus and other override-redirect popups
 * are left out: they are not windows of the program's own.
 * Prints "ready" once it listens, so that a caller can start the program after that line. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>

/* A window may be gone by the time its title is asked for; that is not an error here. */
static int IgnoreErrors(Display* display, XErrorEvent* event) {
  (void)display;
  (void)event;
  return 0;
}

static void PrintTitle(Display* display, Window window) {
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = NULL;
  if (XGetWindowProperty(display, window, net_wm_name, 0, 1024, False, utf8, &type, &format,
                         &count, &after, &data) == Success &&
      type == utf8 && data) {
    printf("map\t%.*s\n", (int)count, (const char*)data);
  } else {
    char* name = NULL;
    if (XFetchName(display, window, &name) && name) {
      printf("map\t%s\n", name);
      XFree(name);
    } else {
      printf("map\t\n");
    }
  }
  if (data) XFree(data);
  fflush(stdout);
}

int main(void) {
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "mapwatch: cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(IgnoreErrors);
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);
  printf("ready\n");
  fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MapNotify && !event.xmap.override_redirect) {
      PrintTitle(display, event.xmap.window);
    }
  }
}
