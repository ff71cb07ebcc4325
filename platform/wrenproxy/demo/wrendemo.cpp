// wrendemo [NAME]: maps a window called NAME (default "wrendemo") at
// (40, 60), 400 x 300, with two child windows "ok-button" and
// "cancel-button", and prints one line per button event it receives:
// "press|release BUTTON X Y" with the pointer in screen coordinates. Prints
// "ready" once the windows are on the screen; runs until it is killed or the
// display goes away.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>

namespace {

Window makeWindow(Display* display, Window parent, const char* name, int x, int y, int w, int h,
                  unsigned long background) {
  const Window window = XCreateSimpleWindow(display, parent, x, y, w, h, 0, 0, background);
  XStoreName(display, window, name);
  XSelectInput(display, window, ButtonPressMask | ButtonReleaseMask | StructureNotifyMask);
  return window;
}

}  // namespace

int main(int argc, char** argv) {
  const char* name = argc > 1 ? argv[1] : "wrendemo";
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "wrendemo: cannot open the display\n");
    return 1;
  }
  const int screen = DefaultScreen(display);
  const Window top = makeWindow(display, RootWindow(display, screen), name, 40, 60, 400, 300,
                                WhitePixel(display, screen));
  makeWindow(display, top, "ok-button", 20, 220, 160, 50, 0x808080);
  makeWindow(display, top, "cancel-button", 220, 220, 160, 50, 0x404040);
  // Placed where asked: no window manager moves an override-redirect window.
  XSetWindowAttributes attributes;
  attributes.override_redirect = True;
  XChangeWindowAttributes(display, top, CWOverrideRedirect, &attributes);
  XMapSubwindows(display, top);
  XMapWindow(display, top);

  XEvent event;
  for (;;) {
    XNextEvent(display, &event);
    if (event.type == MapNotify && event.xmap.window == top) {
      std::printf("ready\n");
    } else if (event.type == ButtonPress || event.type == ButtonRelease) {
      std::printf("%s %u %d %d\n", event.type == ButtonPress ? "press" : "release", event.xbutton.button,
                  event.xbutton.x_root, event.xbutton.y_root);
    }
    std::fflush(stdout);
  }
}
