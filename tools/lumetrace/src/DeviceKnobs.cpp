#include "lumetrace/DeviceKnobs.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cstring>

const ControllerKnob kControllerKnobs[9] = {
    {"/proc/sys/kernel/printk", "0"},
    {"/sys/devices/soc0/soc/2000000.aips-bus/20f4000.epdc/mxc_epdc_debug", "1"},
    {"/sys/devices/soc0/soc/2000000.aips-bus/20f4000.epdc/temperature_override", "24"},
    {"/proc/epdc/mxc_epdc_debug", "1"},
    {"/proc/eink/waveform/temperature", "24"},
    {"/sys/devices/soc0/soc.2/2000000.aips-bus/20f4000.epdc/mxc_epdc_debug", "1"},
    {"/sys/devices/soc0/soc.2/2000000.aips-bus/20f4000.epdc/temperature_override", "24"},
    {"/sys/devices/platform/imx_epdc_fb/mxc_epdc_debug", "1"},
    {"/sys/devices/platform/imx_epdc_fb/mxc_epdc_temperature", "24"},
};

namespace {

const char kSyslogPidFile[] = "/var/run/syslog-ng.pid";

}  // namespace

void writeControllerKnobs(const std::string& root, FILE* out) {
  for (const ControllerKnob& knob : kControllerKnobs) {
    const std::string path = root + knob.path;
    if (access(path.c_str(), F_OK) != 0) continue;
    // No O_CREAT: a knob the kernel does not offer must not appear as a
    // plain file.
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
      fprintf(out, "Can NOT open %s for writing\n", knob.path);
      continue;
    }
    const size_t length = strlen(knob.text);
    if (write(fd, knob.text, length) != static_cast<ssize_t>(length)) {
      fprintf(out, "Can NOT write %s\n", knob.path);
    }
    close(fd);
  }
}

bool syslogRuns(const std::string& root) {
  FILE* pidFile = fopen((root + kSyslogPidFile).c_str(), "re");
  if (!pidFile) return false;
  int pid = 0;
  const bool read = fscanf(pidFile, "%d", &pid) == 1;
  fclose(pidFile);
  if (!read || pid <= 0) return false;

  char path[64];
  snprintf(path, sizeof path, "/proc/%d/cmdline", pid);
  FILE* cmdline = fopen(path, "re");
  if (!cmdline) return false;
  char line[128] = "";
  const bool got = fgets(line, sizeof line, cmdline) != nullptr;
  fclose(cmdline);
  return got && strncmp(line, "syslog", 6) == 0;
}

bool runSyslogCommand(const std::string& root, const char* program) {
  const std::string path = root + program;
  // The service name is the only argument; no shell reads the path.
  gchar* argv[] = {const_cast<gchar*>(path.c_str()), const_cast<gchar*>("syslog"), nullptr};
  gint status = 0;
  GError* error = nullptr;
  if (!g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_CHILD_INHERITS_STDIN, nullptr, nullptr, nullptr, nullptr,
                    &status, &error)) {
    fprintf(stderr, "Can NOT run %s syslog: %s\n", program, error->message);
    g_error_free(error);
    return false;
  }
  if (!g_spawn_check_wait_status(status, nullptr)) {
    fprintf(stderr, "%s syslog failed\n", program);
    return false;
  }
  return true;
}
