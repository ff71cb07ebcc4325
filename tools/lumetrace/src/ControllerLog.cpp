#include "lumetrace/ControllerLog.h"

#include <sys/klog.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

const char kLinePrefix[] = "mxc_epdc_fb: ";
constexpr int kReadLength = 8191;
constexpr int kDrainLength = 16384;
constexpr unsigned kRetryPauseMs = 1000;

// klogctl actions (see syslog(2)).
constexpr int kSyslogActionRead = 2;
constexpr int kSyslogActionSizeUnread = 9;

bool startsWith(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

int systemRead(char* buffer, int length, void*) { return klogctl(kSyslogActionRead, buffer, length); }
int systemUnread(void*) { return klogctl(kSyslogActionSizeUnread, nullptr, 0); }
void systemPause(unsigned milliseconds, void*) { g_usleep(static_cast<gulong>(milliseconds) * 1000); }

struct KernelLogThread {
  ObserverState* state;
  const KernelLogSource* source;
};

gpointer kernelLogThreadMain(gpointer data) {
  auto* thread = static_cast<KernelLogThread*>(data);
  for (;;) readKernelLogOnce(thread->state, *thread->source);
  return nullptr;
}

}  // namespace

bool parseControllerLine(const char* text, ControllerLine* line) {
  if (text[0] != '[') return false;
  const char* close = strstr(text, "] ");
  if (!close) return false;
  // Digits only up to the "] ": a marker is a plain decimal count.
  char* end = nullptr;
  const long marker = strtol(text + 1, &end, 10);
  if (end == text + 1 || marker < 1) return false;
  line->marker = marker > INT_MAX ? INT_MAX : static_cast<int>(marker);
  line->message = close + 2;

  if (startsWith(line->message, "update start marker=")) {
    line->kind = kEventEpdcStart;
  } else if (startsWith(line->message, "Sending update.")) {
    line->kind = kEventEpdcSend;
  } else if (startsWith(line->message, "update end marker=")) {
    line->kind = kEventEpdcEnd;
  } else {
    return false;
  }

  line->hasRegion = false;
  line->x = line->y = line->width = line->height = 0;
  line->waveform[0] = '\0';
  if (line->kind != kEventEpdcSend) return true;

  if (const char* region = strstr(line->message, " top=")) {
    int top = 0, left = 0, width = 0, height = 0;
    if (sscanf(region, " top=%d, left=%d, width=%d, height=%d", &top, &left, &width, &height) == 4) {
      line->hasRegion = true;
      line->x = left;
      line->y = top;
      line->width = width;
      line->height = height;
    }
  }
  if (const char* waveform = strstr(line->message, "waveform:")) {
    if (const char* closing = strstr(waveform, ") ")) {
      size_t length = static_cast<size_t>(closing - waveform) + 1;  // up to and including ")"
      if (length > sizeof line->waveform - 1) length = sizeof line->waveform - 1;
      memcpy(line->waveform, waveform, length);
      line->waveform[length] = '\0';
    }
  }
  return true;
}

void observeControllerText(ObserverState* state, const char* text) {
  ControllerLine line;
  if (!parseControllerLine(text, &line)) return;
  int32_t seconds = 0, microseconds = 0, delta = 0;
  stampEventNow(state, &seconds, &microseconds, &delta);
  if (!state->quiet) {
    fprintf(state->console, "%d.%06d: EPDC [%d] %s [\33[33m%d ms\33[0m]\n", seconds, microseconds, line.marker,
            line.message, delta);
  }

  ObservedEvent fields{};
  fields.kind = line.kind;
  fields.marker = line.marker;
  fields.seconds = seconds;
  fields.microseconds = microseconds;
  fields.delta = delta;
  if (line.hasRegion) {
    fields.x = line.x;
    fields.y = line.y;
    fields.width = line.width;
    fields.height = line.height;
  }
  memcpy(fields.waveform, line.waveform, sizeof fields.waveform);
  recordEvent(state, fields, line.hasRegion);
}

void observeKernelLogText(ObserverState* state, char* text) {
  char* line = text;
  while (line) {
    char* next = strchr(line, '\n');
    if (next) *next++ = '\0';
    if (const char* found = strstr(line, kLinePrefix)) observeControllerText(state, found + strlen(kLinePrefix));
    line = next;
  }
}

KernelLogSource systemKernelLog() { return KernelLogSource{systemRead, systemUnread, systemPause, nullptr}; }

void drainKernelLog(const KernelLogSource& source) {
  if (source.unread(source.data) <= 0) return;
  char* buffer = static_cast<char*>(g_malloc(kDrainLength));
  source.read(buffer, kDrainLength, source.data);
  g_free(buffer);
}

bool readKernelLogOnce(ObserverState* state, const KernelLogSource& source) {
  char buffer[kReadLength + 1];
  const int length = source.read(buffer, kReadLength, source.data);
  if (length < 0) {
    source.pause(kRetryPauseMs, source.data);
    return false;
  }
  buffer[length > kReadLength ? kReadLength : length] = '\0';
  observeKernelLogText(state, buffer);
  return true;
}

void startKernelLogThread(ObserverState* state, const KernelLogSource* source) {
  // One kernel-log thread per process, running for its whole life; nobody
  // joins it.
  static KernelLogThread thread;
  thread.state = state;
  thread.source = source;
  g_thread_unref(g_thread_new("kernel-log", kernelLogThreadMain, &thread));
}
