// lumetrace: prints every screen update, pointer button and (with -e) display
// controller update with the time since the previous one, and with -p keeps
// the latest ones with screen snapshots for a report served over HTTP.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "devicepath/DevicePath.h"
#include "lumetrace/ControllerLog.h"
#include "lumetrace/DeviceKnobs.h"
#include "lumetrace/ObserverState.h"
#include "lumetrace/ReportServer.h"

namespace {

ObserverState observer;

// SIGINT is handed to the X loop through this pipe: restoring the system
// logger runs a program, which is no work for a signal handler.
int interruptPipe[2] = {-1, -1};

void onInterrupt(int) {
  const int saved = errno;
  const char byte = 1;
  ssize_t ignored = write(interruptPipe[1], &byte, 1);
  (void)ignored;
  errno = saved;
}

bool installInterruptHandler() {
  if (pipe2(interruptPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  return sigaction(SIGINT, &action, nullptr) == 0;
}

[[noreturn]] void finishAfterInterrupt() {
  const std::string root = devicepath::root();
  if (!syslogRuns(root)) runSyslogCommand(root, "/sbin/start");
  exit(0);
}

struct Options {
  gint port = 0;
  gint maxLength = 20;
  gboolean disableScale = FALSE;
  gboolean quiet = FALSE;
  gboolean includeEpdc = FALSE;
  gboolean fast = FALSE;
};

bool parseOptions(int* argc, char*** argv, Options* options) {
  const GOptionEntry entries[] = {
      {"port", 'p', 0, G_OPTION_ARG_INT, &options->port, "port to listen (Best use together with -q -f)", nullptr},
      {"max-length", 'l', 0, G_OPTION_ARG_INT, &options->maxLength, "max length of the event list", nullptr},
      {"disable-scale", 'd', 0, G_OPTION_ARG_NONE, &options->disableScale, "disable frame scale down", nullptr},
      {"quiet", 'q', 0, G_OPTION_ARG_NONE, &options->quiet, "disable console output", nullptr},
      {"include-epdc", 'e', 0, G_OPTION_ARG_NONE, &options->includeEpdc, "include EPDC events ('stop syslog' first)",
       nullptr},
      {"fast", 'f', 0, G_OPTION_ARG_NONE, &options->fast, "Try capture as fast as possible on same orientation",
       nullptr},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
  };
  GOptionContext* context = g_option_context_new("- X damage input event observer");
  g_option_context_add_main_entries(context, entries, nullptr);
  GError* error = nullptr;
  const bool parsed = g_option_context_parse(context, argc, argv, &error);
  g_option_context_free(context);
  std::string failure;
  if (!parsed) {
    failure = error->message;
    g_error_free(error);
  } else if (*argc > 1) {
    // The observer takes no words: one left over was meant as something.
    failure = std::string("unexpected argument ") + (*argv)[1];
  } else if (options->port < 0) {
    // 0 is no server; a negative one would be taken as 0 without a word.
    failure = "port " + std::to_string(options->port) + " is negative";
  } else if (options->maxLength < 1) {
    // The list makes room by dropping its oldest record, so it needs room
    // for one; a smaller length is a mistake, not a wish for one.
    failure = "max-length " + std::to_string(options->maxLength) + " is below 1";
  }
  if (failure.empty()) return true;
  g_printerr("Command Line Option Parsing Failed: %s (Try --help)\n\n", failure.c_str());
  return false;
}

void handleXEvent(Display* display, Damage damage, int damageEventBase, int xiOpcode, XEvent* event) {
  if (event->type == damageEventBase + XDamageNotify) {
    const auto* notify = reinterpret_cast<XDamageNotifyEvent*>(event);
    // Repair everything, or a bounding-box damage object reports nothing
    // more until its box grows.
    XDamageSubtract(display, damage, None, None);
    observeDamage(&observer, notify->area.x, notify->area.y, notify->area.width, notify->area.height);
    return;
  }
  XGenericEventCookie* cookie = &event->xcookie;
  if (cookie->type != GenericEvent || cookie->extension != xiOpcode || !XGetEventData(display, cookie)) return;
  if (cookie->evtype == XI_RawButtonPress || cookie->evtype == XI_RawButtonRelease) {
    const auto* raw = static_cast<XIRawEvent*>(cookie->data);
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
    unsigned int mask = 0;
    XQueryPointer(display, RootWindow(display, DefaultScreen(display)), &root, &child, &rootX, &rootY, &windowX,
                  &windowY, &mask);
    observeButton(&observer, cookie->evtype == XI_RawButtonPress, raw->detail, rootX, rootY);
  }
  XFreeEventData(display, cookie);
}

[[noreturn]] void runEventLoop(Display* display, Damage damage, int damageEventBase, int xiOpcode) {
  pollfd waits[2] = {{ConnectionNumber(display), POLLIN, 0}, {interruptPipe[0], POLLIN, 0}};
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      handleXEvent(display, damage, damageEventBase, xiOpcode, &event);
    }
    // A negative descriptor (no SIGINT handler) is skipped by poll.
    if (poll(waits, 2, -1) < 0 && errno != EINTR) {
      perror("poll");
      exit(1);
    }
    if (waits[1].revents & POLLIN) finishAfterInterrupt();
    if (waits[0].revents & (POLLERR | POLLHUP)) {
      // The server went away; XPending reports it through Xlib's I/O error
      // handler, which ends the process.
      XPending(display);
      exit(1);
    }
  }
}

void startControllerLog(const KernelLogSource* source) {
  const std::string root = devicepath::root();
  drainKernelLog(*source);
  if (syslogRuns(root)) {
    if (!installInterruptHandler()) perror("SIGINT handler");
    printf("WARN: syslog will be disabled temporarily due to EPDC is enabled\n");
    runSyslogCommand(root, "/sbin/stop");
  }
  writeControllerKnobs(root, stdout);
  startKernelLogThread(&observer, source);
}

}  // namespace

int main(int argc, char** argv) {
  // A reader on a pipe sees each event as it happens.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  initObserverState(&observer);

  Options options;
  if (!parseOptions(&argc, &argv, &options)) return 1;
  observer.quiet = options.quiet;
  observer.disableScale = options.disableScale;
  observer.fast = options.fast;
  observer.maxLength = options.maxLength;

  // A start that fails says why on standard error: standard output carries
  // the events, and a reader of it should not take a failure for one.
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    fprintf(stderr, "Can NOT open display\n");
    return 1;
  }
  const Window root = RootWindow(display, DefaultScreen(display));

  int xiOpcode = 0, xiEvent = 0, xiError = 0;
  if (!XQueryExtension(display, "XInputExtension", &xiOpcode, &xiEvent, &xiError)) {
    fprintf(stderr, "Can not query x input extension\n");
    XCloseDisplay(display);
    return 1;
  }
  int major = 2, minor = 2;
  const Status version = XIQueryVersion(display, &major, &minor);
  if (version == BadRequest) {
    fprintf(stderr, "No XI2 support. Server supports version %d.%d only.\n", major, minor);
    fprintf(stderr, "Can NOT use XInput2 Extension\n");
    XCloseDisplay(display);
    return 1;
  }
  if (version != Success) fprintf(stderr, "Internal Error! This is a bug in Xlib.\n");

  unsigned char maskBits[XIMaskLen(XI_LASTEVENT)] = {};
  XIEventMask mask{XIAllMasterDevices, sizeof maskBits, maskBits};
  XISetMask(maskBits, XI_RawButtonPress);
  XISetMask(maskBits, XI_RawButtonRelease);
  XISelectEvents(display, root, &mask, 1);

  int damageEventBase = 0, damageErrorBase = 0;
  if (!XDamageQueryExtension(display, &damageEventBase, &damageErrorBase)) {
    fprintf(stderr, "Can not query x damage extension\n");
    XCloseDisplay(display);
    return 1;
  }
  const Damage damage = XDamageCreate(display, root, XDamageReportBoundingBox);
  if (!damage) {
    fprintf(stderr, "Can not open damage session");
    XCloseDisplay(display);
    return 1;
  }

  if (options.port > 0) {
    printf("Will listen on port: %d. Use browser to access.\n", options.port);
    std::string why;
    if (!startReportServer(&observer, options.port, &why)) {
      fprintf(stderr, "Can NOT listen on port %d: %s\n", options.port, why.c_str());
      XCloseDisplay(display);
      return 1;
    }
    observer.recording = true;
  }

  static const KernelLogSource kernelLog = systemKernelLog();
  if (options.includeEpdc) startControllerLog(&kernelLog);

  runEventLoop(display, damage, damageEventBase, xiOpcode);
}
