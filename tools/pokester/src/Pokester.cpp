#include "Pokester.h"

#include "devicepath/DevicePath.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

// The kernel takes whole records of its own layout; on the device's 32-bit
// system that is 16 bytes, and anything else would be misread as garbage.
static_assert(sizeof(void*) != 4 || sizeof(struct input_event) == 16, "input_event must be 16 bytes on 32-bit");

namespace {

struct RecordSpec {
  unsigned short type;
  unsigned short code;
  int value;
};

// Values that stand for the command-line coordinates in the tables.
constexpr int kX = INT_MIN;
constexpr int kY = INT_MIN + 1;

// What each driver reports for one finger down and up.
const RecordSpec kGoodixTap[] = {
    {EV_ABS, ABS_MT_TRACKING_ID, 0}, {EV_ABS, ABS_MT_PRESSURE, 20},   {EV_ABS, ABS_MT_POSITION_X, kX},
    {EV_ABS, ABS_MT_POSITION_Y, kY}, {EV_ABS, ABS_MT_TOUCH_MAJOR, 20}, {EV_ABS, ABS_MT_WIDTH_MAJOR, 20},
    {EV_SYN, SYN_REPORT, 0},         {EV_ABS, ABS_MT_TRACKING_ID, -1}, {EV_SYN, SYN_REPORT, 0},
};

const RecordSpec kCyttspWithKeysTap[] = {
    {EV_KEY, BTN_TOUCH, 1},          {EV_ABS, ABS_MT_TRACKING_ID, 0},  {EV_ABS, ABS_MT_POSITION_X, kX},
    {EV_ABS, ABS_MT_POSITION_Y, kY}, {EV_ABS, ABS_MT_PRESSURE, 90},    {EV_SYN, SYN_REPORT, 0},
    {EV_KEY, BTN_TOOL_FINGER, 1},    {EV_SYN, SYN_REPORT, 0},          {EV_ABS, ABS_MT_TRACKING_ID, -1},
    {EV_SYN, SYN_REPORT, 0},         {EV_KEY, BTN_TOUCH, 0},           {EV_KEY, BTN_TOOL_FINGER, 0},
    {EV_SYN, SYN_REPORT, 0},
};

const RecordSpec kCyttspTap[] = {
    {EV_KEY, BTN_TOUCH, 1},         {EV_KEY, BTN_TOOL_FINGER, 1},    {EV_ABS, ABS_MT_TRACKING_ID, 0},
    {EV_ABS, ABS_MT_POSITION_X, kX}, {EV_ABS, ABS_MT_POSITION_Y, kY}, {EV_ABS, ABS_MT_PRESSURE, 20},
    {EV_SYN, SYN_MT_REPORT, 0},     {EV_SYN, SYN_REPORT, 0},         {EV_KEY, BTN_TOUCH, 0},
    {EV_KEY, BTN_TOOL_FINGER, 0},   {EV_SYN, SYN_REPORT, 0},
};

static_assert(sizeof kCyttspWithKeysTap / sizeof kCyttspWithKeysTap[0] == kMaxTapRecords, "largest sequence");

const char kGoodixName[] = "goodix-ts";
const char kCyttspName[] = "cyttsp5_mt";
constexpr long kCyttspKeysWithToolFinger = 6420;

std::string sysDevicePath(int n, const char* leaf) {
  char path[96];
  snprintf(path, sizeof path, "/sys/class/input/event%d/device/%s", n, leaf);
  return devicepath::path(path);
}

std::string eventDevice(int n) {
  char path[32];
  snprintf(path, sizeof path, "/dev/input/event%d", n);
  return path;
}

// The start of a small text file (at most 63 bytes), or false when it
// cannot be opened or is no regular file (as sysfs attributes are): a FIFO
// put in its place would block the open or the read for good.
bool readStart(const std::string& path, char (&text)[64], bool firstLineOnly) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return false;
  }
  ssize_t length = read(fd, text, sizeof text - 1);
  close(fd);
  text[length > 0 ? length : 0] = '\0';
  if (firstLineOnly) {
    // As far as the first newline, which stays.
    if (char* end = strchr(text, '\n')) end[1] = '\0';
  }
  return true;
}

// The leading decimal number of a sysfs attribute (which ends in a newline),
// 0 when there is none or it does not fit a long.
long leadingDecimal(const char* text) {
  errno = 0;
  char* end = nullptr;
  const long value = strtol(text, &end, 10);
  return errno == 0 && end != text ? value : 0;
}

}  // namespace

TouchDevice findTouchDevice() {
  for (int n = 0; n <= 9; ++n) {
    char name[64];
    if (!readStart(sysDevicePath(n, "name"), name, true)) continue;
    if (strncmp(name, kGoodixName, strlen(kGoodixName)) == 0) return {TouchController::Goodix, n};
    if (strncmp(name, kCyttspName, strlen(kCyttspName)) == 0) {
      char keys[64];
      const bool readable = readStart(sysDevicePath(n, "capabilities/key"), keys, false);
      const long capabilities = readable ? leadingDecimal(keys) : 0;
      return {capabilities == kCyttspKeysWithToolFinger ? TouchController::CyttspWithKeys : TouchController::Cyttsp,
              n};
    }
  }
  return {TouchController::None, -1};
}

size_t buildTapRecords(TouchController controller, int x, int y, struct input_event* records) {
  const RecordSpec* specs = nullptr;
  size_t count = 0;
  switch (controller) {
    case TouchController::Goodix: specs = kGoodixTap; count = sizeof kGoodixTap / sizeof kGoodixTap[0]; break;
    case TouchController::CyttspWithKeys:
      specs = kCyttspWithKeysTap;
      count = sizeof kCyttspWithKeysTap / sizeof kCyttspWithKeysTap[0];
      break;
    case TouchController::Cyttsp: specs = kCyttspTap; count = sizeof kCyttspTap / sizeof kCyttspTap[0]; break;
    case TouchController::None: return 0;
  }
  for (size_t i = 0; i < count; ++i) {
    struct timeval now;
    gettimeofday(&now, nullptr);
    struct input_event& record = records[i];
    memset(&record, 0, sizeof record);
    record.input_event_sec = now.tv_sec;
    record.input_event_usec = now.tv_usec;
    record.type = specs[i].type;
    record.code = specs[i].code;
    record.value = specs[i].value == kX ? x : specs[i].value == kY ? y : specs[i].value;
  }
  return count;
}

bool parseCoordinate(const char* text, int* value) {
  const char* digits = text + (*text == '-' || *text == '+' ? 1 : 0);
  if (*digits < '0' || *digits > '9') return false;
  errno = 0;
  char* end = nullptr;
  const long long number = strtoll(text, &end, 10);
  if (errno != 0 || *end != '\0' || number < INT_MIN || number > INT_MAX) return false;
  *value = static_cast<int>(number);
  return true;
}

int runPokester(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "Usage: %s X Y\n", argv[0]);
    return 1;
  }
  // A tap goes to whatever is on the screen there: a coordinate that is not
  // wholly a number sends none rather than one at a guessed place.
  int coordinates[2];
  for (int i = 0; i < 2; ++i) {
    if (!parseCoordinate(argv[i + 1], &coordinates[i])) {
      fprintf(stderr, "pokester: %s '%s' is not a whole number from %d to %d\nUsage: %s X Y\n", i == 0 ? "X" : "Y",
              argv[i + 1], INT_MIN, INT_MAX, argv[0]);
      return 1;
    }
  }
  const int x = coordinates[0];
  const int y = coordinates[1];
  const TouchDevice device = findTouchDevice();
  if (device.controller == TouchController::None) {
    printf("Can NOT find touch devcie. Need to add new type to the code.\n");
    return 1;
  }
  struct input_event records[kMaxTapRecords];
  const size_t count = buildTapRecords(device.controller, x, y, records);
  const std::string shownPath = eventDevice(device.eventNumber);

  // No O_CREAT: a missing node must not turn into a regular file that
  // swallows the tap. Non-blocking: a FIFO or another node that waits for a
  // peer would otherwise hold the tool for good, in open or in write.
  const int fd = open(devicepath::path(shownPath).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    printf("Can not open input device: %s\n", shownPath.c_str());
    return 1;
  }
  // Only an input device (or a plain file standing in for one) takes the
  // records; anything else at that path is the wrong node.
  struct stat node;
  const bool inputNode = fstat(fd, &node) == 0 && (S_ISCHR(node.st_mode) || S_ISREG(node.st_mode));
  // evdev takes the records in one write; a part of a sequence would leave
  // a finger down.
  const size_t length = count * sizeof records[0];
  const ssize_t written = inputNode ? write(fd, records, length) : -1;
  const bool closed = close(fd) == 0;
  if (written != static_cast<ssize_t>(length) || !closed) {
    printf("Can not write input device: %s\n", shownPath.c_str());
    return 1;
  }
  printf("Tap on %d,%d sent to %s\n", x, y, shownPath.c_str());
  return 0;
}
