// The observer recording with snapshots of the device root's frame buffer
// (played by a file and the frame-buffer shim) and serving its report.
#include <gtest/gtest.h>
#include <png.h>
#include <glib.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "E2eSupport.h"
#include "toolcommon/GreyImage.h"

namespace lumetrace_e2e {
namespace {

// The thumbnail of the first row of `rowClass`, decoded to grey pixels.
bool firstThumbnail(const std::string& report, const std::string& rowClass, int* width, int* height,
                    std::vector<unsigned char>* pixels) {
  const size_t row = report.find("<tr class='" + rowClass + "'>");
  if (row == std::string::npos) return false;
  const std::string prefix = "<img src='data:image/png;base64,";
  const size_t start = report.find(prefix, row);
  const size_t rowEnd = report.find("<tr class=", row + 1);
  if (start == std::string::npos || (rowEnd != std::string::npos && start > rowEnd)) return false;
  const size_t end = report.find('\'', start + prefix.size());
  const std::string base64 = report.substr(start + prefix.size(), end - start - prefix.size());
  gsize length = 0;
  guchar* png = g_base64_decode(base64.c_str(), &length);
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  bool ok = png_image_begin_read_from_memory(&image, png, length);
  if (ok) {
    image.format = PNG_FORMAT_GRAY;
    *width = static_cast<int>(image.width);
    *height = static_cast<int>(image.height);
    pixels->resize(PNG_IMAGE_SIZE(image));
    ok = png_image_finish_read(&image, nullptr, pixels->data(), 0, nullptr);
  }
  g_free(png);
  return ok;
}

class ReportE2ETest : public testing::Test {
 protected:
  void SetUp() override {
    pattern = testPattern(758, 600);
    writeFrameBuffer(pattern, 758, 600, 758);
  }
  void TearDown() override { removeFrameBuffer(); }

  // Draws until the report holds a row of `rowClass`.
  bool drawUntilReported(XClient* client, int port, const std::string& rowClass, std::string* report) {
    return waitUntil([&] {
      client->draw();
      return httpGet(port, "/", report) == 200 && report->find("<tr class='" + rowClass + "'>") != std::string::npos;
    });
  }

  std::vector<unsigned char> pattern;
};

TEST_F(ReportE2ETest, RowsWithThumbnailsThenClear) {
  std::unique_ptr<Observer> observer;
  const int port = startWithReport(setup({}, {}, /*frameBufferShim=*/true), &observer);
  ASSERT_NE(port, 0);
  XClient client(40, 60, 120, 80);
  ASSERT_TRUE(client.ok());

  std::string report;
  ASSERT_TRUE(drawUntilReported(&client, port, "damage", &report)) << observer->output() << observer->errors();
  int width = 0, height = 0;
  std::vector<unsigned char> thumbnail;
  ASSERT_TRUE(firstThumbnail(report, "damage", &width, &height, &thumbnail));
  ASSERT_EQ(width, 379);
  ASSERT_EQ(height, 300);
  GreyImage reduced = downscaleGrey2(GreyImage{pattern.data(), 758, 600, 758});
  ASSERT_NE(reduced.pixels, nullptr);
  EXPECT_EQ(thumbnail, std::vector<unsigned char>(reduced.pixels, reduced.pixels + 379 * 300));
  free(reduced.pixels);
  EXPECT_NE(report.find("Showing Last "), std::string::npos);

  client.click(101, 51);
  ASSERT_TRUE(waitUntil([&] {
    return httpGet(port, "/", &report) == 200 && report.find("<tr class='button_up'>") != std::string::npos;
  }));
  EXPECT_NE(report.find("<tr class='button_dn'>"), std::string::npos);
  EXPECT_NE(report.find("<div class='button_dn_point' style='left: 45px; top: 20px;'>"), std::string::npos);
  EXPECT_NE(report.find("<tr><td>Button <span class='btn'>1</span> \u2191</td></tr>\n<tr><td>"), std::string::npos);
  EXPECT_NE(report.find("<tr><td>101, 51</td></tr>"), std::string::npos);

  std::string cleared = "unset";
  ASSERT_EQ(httpGet(port, "/clear", &cleared), 200);
  EXPECT_EQ(cleared, "");
  ASSERT_EQ(httpGet(port, "/", &report), 200);
  // Nothing touches the display now, so nothing comes in between.
  EXPECT_NE(report.find("No Events recorded yet"), std::string::npos) << report.substr(report.find("<body>"));
  EXPECT_EQ(report.find("<tr class="), std::string::npos);

  ASSERT_TRUE(drawUntilReported(&client, port, "damage", &report));
  // Numbering starts again at 1.
  EXPECT_EQ(report.find("onclick='pickEvent("), report.find("onclick='pickEvent(1, ")) << report;
}

int countDeviceDescriptors(pid_t pid, int* all) {
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  const std::string device = devicePath("/dev/");
  DIR* dir = opendir(folder.c_str());
  int n = 0;
  *all = 0;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    char target[4096] = "";
    const ssize_t length = readlink((folder + "/" + e->d_name).c_str(), target, sizeof target - 1);
    if (length <= 0) continue;
    target[length] = '\0';
    // Sockets come and go with the report's connections.
    if (strncmp(target, "socket:", 7) != 0) ++*all;
    if (strncmp(target, device.c_str(), device.size()) == 0) ++n;
  }
  closedir(dir);
  return n;
}

int countDeviceMappings(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  const std::string device = devicePath("/dev/fb0");
  std::string line;
  int n = 0;
  while (std::getline(maps, line)) n += line.find(device) != std::string::npos;
  return n;
}

TEST_F(ReportE2ETest, FastCaptureKeepsOneDescriptorAndMapping) {
  std::unique_ptr<Observer> observer;
  const int port = startWithReport(setup({"-f", "-q"}, {}, true), &observer);
  ASSERT_NE(port, 0);
  XClient client(40, 60, 120, 80);
  ASSERT_TRUE(client.ok());
  std::string report;
  ASSERT_TRUE(drawUntilReported(&client, port, "damage", &report));
  int descriptorsBefore = 0;
  EXPECT_EQ(countDeviceDescriptors(observer->pid(), &descriptorsBefore), 1);
  EXPECT_EQ(countDeviceMappings(observer->pid()), 1);

  // Each report row is a recorded snapshot; clearing between drawings makes
  // every new row a new event.
  for (int i = 0; i < 30; ++i) {
    ASSERT_EQ(httpGet(port, "/clear", &report), 200);
    ASSERT_TRUE(drawUntilReported(&client, port, "damage", &report)) << i;
  }
  int descriptorsAfter = 0;
  EXPECT_EQ(countDeviceDescriptors(observer->pid(), &descriptorsAfter), 1);
  EXPECT_EQ(countDeviceMappings(observer->pid()), 1);
  EXPECT_EQ(descriptorsAfter, descriptorsBefore);
  EXPECT_NE(report.find("<img src='data:image/png;base64,"), std::string::npos);
}

TEST_F(ReportE2ETest, FrameWiderThanItsVirtualRowsGivesRowsWithoutImages) {
  writeFrameBuffer(pattern, 800, 600, 758);
  std::unique_ptr<Observer> observer;
  const int port = startWithReport(setup({}, {}, true), &observer);
  ASSERT_NE(port, 0);
  XClient client(40, 60, 120, 80);
  ASSERT_TRUE(client.ok());
  std::string report;
  ASSERT_TRUE(drawUntilReported(&client, port, "damage", &report));
  client.click(30, 30);
  ASSERT_TRUE(waitUntil([&] {
    return httpGet(port, "/", &report) == 200 && report.find("<tr class='button_up'>") != std::string::npos;
  }));
  EXPECT_EQ(report.find("<img"), std::string::npos);
  EXPECT_EQ(report.find("class='damage_rect'"), std::string::npos);
  EXPECT_NE(report.find("<tr class='damage'>\n<td class='frame'>\n</td>\n"), std::string::npos);
}

TEST_F(ReportE2ETest, ReportListensOnLoopbackOnly) {
  std::unique_ptr<Observer> observer;
  const int port = startWithReport(setup({"-q"}), &observer);
  ASSERT_NE(port, 0);
  char portHex[8];
  snprintf(portHex, sizeof portHex, ":%04X ", port);
  int listening = 0;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      if (state != "0A" || (local + " ").find(portHex) == std::string::npos) continue;
      ++listening;
      EXPECT_EQ(local, "0100007F" + std::string(portHex).substr(0, 5)) << table;
    }
  }
  EXPECT_EQ(listening, 1);
}

TEST_F(ReportE2ETest, APortThatCannotBeListenedOnExitsOne) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(fd, 1), 0);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  const int taken = ntohs(address.sin_port);

  // The failure is on standard error, with the reason the system or the
  // range gives; standard output has only the announcement before it.
  const std::pair<int, std::string> cases[] = {{taken, "Address already in use"}, {70000, "outside 1..65535"}};
  for (const auto& c : cases) {
    const std::string number = std::to_string(c.first);
    Observer observer(setup({"-p", number}));
    EXPECT_EQ(observer.waitForExit(), 1) << c.first;
    EXPECT_EQ(observer.output(), "Will listen on port: " + number + ". Use browser to access.\n");
    const std::string errors = observer.errors();
    EXPECT_EQ(errors.rfind("Can NOT listen on port " + number + ": ", 0), 0u) << errors;
    EXPECT_NE(errors.find(c.second), std::string::npos) << errors;
    EXPECT_EQ(errors.empty() ? '\0' : errors.back(), '\n') << errors;
  }
  close(fd);
}

// The system logger and its service commands, played inside the device root.
class ControllerE2ETest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* p : {"/sbin", "/var/run", "/proc/sys/kernel", "/proc/eink/waveform",
                          "/sys/devices/platform/imx_epdc_fb"})
      g_mkdir_with_parents(devicePath(p).c_str(), 0755);
    serviceLog = devicePath("/sbin/service.log");
    unlink(serviceLog.c_str());
    // stop ends the logger, as the service manager would; both log their arguments.
    writeScript("/sbin/stop", "echo \"stop $*\" >> '" + serviceLog + "'\nkill \"$(cat '" +
                                  devicePath("/var/run/syslog-ng.pid") + "')\"\n");
    writeScript("/sbin/start", "echo \"start $*\" >> '" + serviceLog + "'\n");
    std::ofstream(devicePath("/proc/sys/kernel/printk")) << "7 4 1 7\n";
    std::ofstream(devicePath("/proc/eink/waveform/temperature")) << "31\n";
    std::ofstream(devicePath("/sys/devices/platform/imx_epdc_fb/mxc_epdc_debug")) << "0";
    unlink(devicePath("/sys/devices/platform/imx_epdc_fb/mxc_epdc_temperature").c_str());

    logger = fork();
    if (logger == 0) {
      execl("/bin/sleep", "syslog-ng", "600", static_cast<char*>(nullptr));
      _exit(127);
    }
    const std::string cmdline = "/proc/" + std::to_string(logger) + "/cmdline";
    ASSERT_TRUE(waitUntil([&] { return readFile(cmdline).rfind("syslog-ng", 0) == 0; }));
    std::ofstream(devicePath("/var/run/syslog-ng.pid")) << logger << "\n";

    fifo = folder.path() + "/kmsg";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fifoWriter = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fifoWriter, 0);
  }
  void TearDown() override {
    if (logger > 0) {
      kill(logger, SIGKILL);
      waitpid(logger, nullptr, 0);
    }
    if (fifoWriter >= 0) close(fifoWriter);
    std::system(("rm -rf '" + devicePath("/sbin") + "' '" + devicePath("/proc") + "' '" + devicePath("/sys") +
                 "' '" + devicePath("/var/run/syslog-ng.pid") + "'")
                    .c_str());
  }
  void writeScript(const std::string& path, const std::string& body) {
    std::ofstream(devicePath(path)) << "#!/bin/sh\n" << body;
    chmod(devicePath(path).c_str(), 0755);
  }
  void kernelLine(const std::string& text) {
    ASSERT_EQ(write(fifoWriter, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  TempFolder folder;
  std::string serviceLog;
  std::string fifo;
  int fifoWriter = -1;
  pid_t logger = -1;
};

TEST_F(ControllerE2ETest, StopsTheLoggerWritesKnobsAndRestoresOnInterrupt) {
  // Waiting before the observer starts: drained, never shown.
  kernelLine("<6>[ 1.0] mxc_epdc_fb: [9] update start marker=9\n");
  Observer observer(setup({"-e"}, {"FAKEKLOG_FIFO=" + fifo}, false, /*fakeKernelLog=*/true));
  ASSERT_TRUE(observer.waitForOutput("WARN: syslog will be disabled temporarily due to EPDC is enabled\n"))
      << observer.output() << observer.errors();
  kernelLine("<6>[ 2.0] mxc_epdc_fb: [5] update start marker=5\n<6>[ 2.1] mxc_epdc_fb: [5] Sending update. "
             "waveform:0x2 (GC16) top=1, left=2, width=3, height=4\n");
  ASSERT_TRUE(observer.waitForOutput(": EPDC [5] Sending update. waveform:0x2 (GC16) top=1")) << observer.output();
  EXPECT_NE(observer.output().find(": EPDC [5] update start marker=5 [\33[33m"), std::string::npos);
  EXPECT_EQ(observer.output().find("[9]"), std::string::npos) << observer.output();

  EXPECT_EQ(readFile(serviceLog), "stop syslog\n");
  EXPECT_EQ(readFile(devicePath("/proc/sys/kernel/printk")), "0");
  EXPECT_EQ(readFile(devicePath("/proc/eink/waveform/temperature")), "24");
  EXPECT_EQ(readFile(devicePath("/sys/devices/platform/imx_epdc_fb/mxc_epdc_debug")), "1");
  EXPECT_NE(access(devicePath("/sys/devices/platform/imx_epdc_fb/mxc_epdc_temperature").c_str(), F_OK), 0);
  EXPECT_NE(access(devicePath("/proc/epdc/mxc_epdc_debug").c_str(), F_OK), 0);

  observer.signal(SIGINT);
  EXPECT_EQ(observer.waitForExit(), 0) << observer.errors();
  EXPECT_EQ(readFile(serviceLog), "stop syslog\nstart syslog\n");
}

TEST_F(ReportE2ETest, PageShotOfTheReport) {
  std::unique_ptr<Observer> observer;
  const int port = startWithReport(setup({"-q"}, {}, true), &observer);
  ASSERT_NE(port, 0);
  XClient client(40, 60, 120, 80);
  ASSERT_TRUE(client.ok());
  std::string report;
  ASSERT_TRUE(drawUntilReported(&client, port, "damage", &report));
  client.click(101, 51);
  ASSERT_TRUE(waitUntil([&] {
    return httpGet(port, "/", &report) == 200 && report.find("<tr class='button_up'>") != std::string::npos;
  }));

  TempFolder folder;
  const std::string shot = folder.path() + "/report.png";
  const std::string dom = folder.path() + "/report.html";
  const std::string command = std::string(PAGE_SHOT_SCRIPT) + " http://127.0.0.1:" + std::to_string(port) + "/ '" +
                              shot + "' --dom '" + dom + "' --size 900x700 >/dev/null";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;

  const std::string html = readFile(dom);
  EXPECT_NE(html.find("Showing Last "), std::string::npos);
  EXPECT_NE(html.find("src=\"data:image/png;base64,"), std::string::npos) << html.substr(0, 2000);

  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, shot.c_str())) << image.message;
  EXPECT_EQ(image.width, 900u);
  EXPECT_EQ(image.height, 700u);
  image.format = PNG_FORMAT_GRAY;
  std::vector<unsigned char> grey(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr)) << image.message;
  int distinct[256] = {};
  int shades = 0;
  for (unsigned char g : grey) shades += distinct[g]++ == 0;
  EXPECT_GT(shades, 8) << "the screenshot is blank";
}

}  // namespace
}  // namespace lumetrace_e2e
