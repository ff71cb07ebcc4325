// Runs the real tap injector against a fake sysfs tree and event devices
// under the build's device root, and reads back what it wrote.
#include "devicepath/DevicePath.h"
#include "fakehttp/FakeProgram.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/input.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Record {
  int type;
  int code;
  int value;
};

bool operator==(const Record& a, const Record& b) { return a.type == b.type && a.code == b.code && a.value == b.value; }

std::ostream& operator<<(std::ostream& out, const Record& r) {
  return out << "{" << r.type << ", " << r.code << ", " << r.value << "}";
}

// The drivers' sequences as the tool must write them, X and Y filled in.
std::vector<Record> goodixTap(int x, int y) {
  return {{3, 57, 0}, {3, 58, 20}, {3, 53, x}, {3, 54, y}, {3, 48, 20}, {3, 50, 20}, {0, 0, 0}, {3, 57, -1}, {0, 0, 0}};
}
std::vector<Record> cyttspWithKeysTap(int x, int y) {
  return {{1, 330, 1}, {3, 57, 0},  {3, 53, x}, {3, 54, y}, {3, 58, 90},  {0, 0, 0}, {1, 325, 1},
          {0, 0, 0},   {3, 57, -1}, {0, 0, 0},  {1, 330, 0}, {1, 325, 0}, {0, 0, 0}};
}
std::vector<Record> cyttspTap(int x, int y) {
  return {{1, 330, 1}, {1, 325, 1}, {3, 57, 0}, {3, 53, x},  {3, 54, y}, {3, 58, 20},
          {0, 2, 0},   {0, 0, 0},   {1, 330, 0}, {1, 325, 0}, {0, 0, 0}};
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

struct ToolRun {
  int exitCode = -1;
  std::string output;  // standard output
  std::string errors;  // standard error
};

class PokesterE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = devicepath::root();
    if (root_.empty()) GTEST_SKIP() << "needs a build with DEVICE_ROOT set; it would write to the real /sys";
    sys_ = root_ + "/sys/class/input";
    dev_ = root_ + "/dev/input";
    clean();
    ASSERT_EQ(std::system(("mkdir -p '" + sys_ + "' '" + dev_ + "'").c_str()), 0);
    std::string pattern = ::testing::TempDir() + "pokester-e2e.XXXXXX";
    ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
    tmp_ = pattern;
  }

  void TearDown() override {
    if (root_.empty()) return;
    clean();
    std::system(("rm -rf '" + tmp_ + "'").c_str());
  }

  void clean() { std::system(("rm -rf '" + sys_ + "' '" + dev_ + "'").c_str()); }

  // A controller's sysfs entry (name as the kernel writes it, with a
  // newline; capabilities only when given) and, unless told otherwise, its
  // event device as an empty regular file.
  void addController(int n, const std::string& name, const char* keyCapabilities = nullptr, bool withNode = true) {
    const std::string device = sys_ + "/event" + std::to_string(n) + "/device";
    ASSERT_EQ(std::system(("mkdir -p '" + device + "/capabilities'").c_str()), 0);
    writeFile(device + "/name", name + "\n");
    if (keyCapabilities) writeFile(device + "/capabilities/key", keyCapabilities);
    if (withNode) writeFile(node(n), "");
  }

  std::string node(int n) const { return dev_ + "/event" + std::to_string(n); }

  ToolRun run(const std::vector<std::string>& arguments) {
    std::vector<char*> argv = {const_cast<char*>(POKESTER_PROGRAM)};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const std::string out = tmp_ + "/out";
    const std::string err = tmp_ + "/err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    ToolRun result;
    const int spawned = posix_spawn(&pid, POKESTER_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);
    if (spawned != 0) return result;
    // A tap takes well under a second; a tool that blocks (a node that hangs
    // on open) is killed and fails here instead of hanging the run.
    const int status = fakehttp::WaitForEnd(pid, 30000);
    EXPECT_NE(status, -1) << "pokester did not end within 30 s";
    result.exitCode = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.output = readFile(out);
    result.errors = readFile(err);
    return result;
  }

  // The records in an event device file, checking that their times never
  // go back.
  std::vector<Record> recordsIn(const std::string& path) {
    const std::string bytes = readFile(path);
    EXPECT_EQ(bytes.size() % sizeof(struct input_event), 0u) << path;
    std::vector<Record> records;
    long long lastMicros = 0;
    for (size_t at = 0; at + sizeof(struct input_event) <= bytes.size(); at += sizeof(struct input_event)) {
      struct input_event event;
      memcpy(&event, bytes.data() + at, sizeof event);
      const long long micros = static_cast<long long>(event.input_event_sec) * 1000000 + event.input_event_usec;
      EXPECT_GE(micros, lastMicros) << "record " << records.size() << " goes back in time";
      EXPECT_GT(micros, 0) << "record " << records.size() << " has no time";
      lastMicros = micros;
      records.push_back({event.type, event.code, event.value});
    }
    return records;
  }

  std::string root_, sys_, dev_, tmp_;
};

TEST_F(PokesterE2ETest, WritesEachControllersTapSequence) {
  struct Controller {
    int n;
    std::string name;
    const char* keys;
  };
  struct Case {
    const char* what;
    std::vector<Controller> controllers;
    int expectedEvent;
    std::vector<Record> (*tap)(int, int);
  };
  const std::vector<Case> cases = {
      {"goodix on event3", {{3, "goodix-ts", nullptr}}, 3, goodixTap},
      {"cyttsp with keys 6420", {{0, "cyttsp5_mt", "6420\n"}}, 0, cyttspWithKeysTap},
      {"cyttsp with keys 0", {{1, "cyttsp5_mt", "0\n"}}, 1, cyttspTap},
      {"cyttsp without a capabilities file", {{9, "cyttsp5_mt", nullptr}}, 9, cyttspTap},
      {"cyttsp with capabilities that are not a number", {{2, "cyttsp5_mt", "none\n"}}, 2, cyttspTap},
      {"goodix name with more after the prefix", {{4, "goodix-ts-gt9xx", nullptr}}, 4, goodixTap},
      {"cyttsp name with more after the prefix", {{5, "cyttsp5_mt_v2", "6420"}}, 5, cyttspWithKeysTap},
      {"lowest matching event wins",
       {{1, "gpio-keys", nullptr}, {2, "goodix", nullptr}, {6, "cyttsp5_mt", "6420"}, {7, "goodix-ts", nullptr}},
       6,
       cyttspWithKeysTap},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clean();
    ASSERT_EQ(std::system(("mkdir -p '" + sys_ + "' '" + dev_ + "'").c_str()), 0);
    for (const Controller& controller : c.controllers) addController(controller.n, controller.name, controller.keys);

    const ToolRun result = run({"100", "200"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "Tap on 100,200 sent to /dev/input/event" + std::to_string(c.expectedEvent) + "\n");
    const std::vector<Record> expected = c.tap(100, 200);
    EXPECT_EQ(recordsIn(node(c.expectedEvent)), expected);
    EXPECT_EQ(readFile(node(c.expectedEvent)).size(), expected.size() * sizeof(struct input_event));
    for (const Controller& controller : c.controllers) {
      if (controller.n != c.expectedEvent) {
        EXPECT_EQ(readFile(node(controller.n)), "") << "event" << controller.n;
      }
    }
  }
}

TEST_F(PokesterE2ETest, CoordinatesAreWrittenAsRead) {
  struct Case {
    const char* x;
    const char* y;
    int wantX;
    int wantY;
  };
  const Case cases[] = {
      {"-5", "-70", -5, -70},
      {"0", "+7", 0, 7},
      {"2147483647", "-2147483648", INT_MAX, INT_MIN},
  };
  addController(0, "goodix-ts");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.x) + " " + c.y);
    writeFile(node(0), "");
    const ToolRun result = run({c.x, c.y});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "Tap on " + std::to_string(c.wantX) + "," + std::to_string(c.wantY) +
                                 " sent to /dev/input/event0\n");
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(recordsIn(node(0)), goodixTap(c.wantX, c.wantY));
  }
}

// A tap lands on whatever is on the screen there: a command line that does
// not name a point sends none, and says why on standard error.
TEST_F(PokesterE2ETest, WrongArgumentsSendNoTap) {
  const std::string usage = std::string("Usage: ") + POKESTER_PROGRAM + " X Y\n";
  struct Case {
    std::vector<std::string> arguments;
    std::string errors;
  };
  const auto notANumber = [&](const char* which, const char* text) {
    return std::string("pokester: ") + which + " '" + text + "' is not a whole number from -2147483648 to " +
           "2147483647\n" + usage;
  };
  const Case cases[] = {
      {{}, usage},
      {{"1"}, usage},
      {{"--help"}, usage},
      {{"1", "2", "3"}, usage},
      {{"abc", "def"}, notANumber("X", "abc")},
      {{"12x", "5"}, notANumber("X", "12x")},
      {{"5", "12x"}, notANumber("Y", "12x")},
      {{"--bogus", "5"}, notANumber("X", "--bogus")},
      {{"", "5"}, notANumber("X", "")},
      {{" 42", "5"}, notANumber("X", " 42")},
      {{"1.5", "5"}, notANumber("X", "1.5")},
      {{"0x10", "5"}, notANumber("X", "0x10")},
      {{"2147483648", "5"}, notANumber("X", "2147483648")},
      {{"5", "-2147483649"}, notANumber("Y", "-2147483649")},
      {{"99999999999", "5"}, notANumber("X", "99999999999")},
  };
  addController(0, "goodix-ts");
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& argument : c.arguments) shown += "'" + argument + "' ";
    SCOPED_TRACE(shown);
    const ToolRun result = run(c.arguments);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.errors, c.errors);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(readFile(node(0)), "") << "a tap was sent";
  }
  // The same device takes a tap that is asked for: the cases above were
  // refused for their arguments alone.
  const ToolRun tapped = run({"3", "4"});
  EXPECT_EQ(tapped.exitCode, 0) << tapped.errors;
  EXPECT_EQ(recordsIn(node(0)), goodixTap(3, 4));
}

TEST_F(PokesterE2ETest, NoKnownControllerIsReported) {
  addController(0, "gpio-keys");
  addController(1, "goodix");
  addController(2, "cyttsp5");
  const ToolRun result = run({"1", "2"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.output, "Can NOT find touch devcie. Need to add new type to the code.\n");
  for (int n : {0, 1, 2}) EXPECT_EQ(readFile(node(n)), "");
}

TEST_F(PokesterE2ETest, MissingNodeFailsWithoutCreatingOne) {
  addController(3, "goodix-ts", nullptr, false);
  const ToolRun result = run({"1", "2"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.output, "Can not open input device: /dev/input/event3\n");
  struct stat info;
  EXPECT_NE(lstat(node(3).c_str(), &info), 0) << "the tool created " << node(3);
}

TEST_F(PokesterE2ETest, NodeThatIsNoDeviceFailsAtOnce) {
  addController(0, "goodix-ts", nullptr, false);
  ASSERT_EQ(mkfifo(node(0).c_str(), 0600), 0);
  // Nobody reads the FIFO: a blocking open would wait for a reader for good.
  ToolRun result = run({"1", "2"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.output, "Can not open input device: /dev/input/event0\n");

  // With a reader it opens, but it is still no input device.
  const int reader = open(node(0).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  result = run({"1", "2"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.output, "Can not write input device: /dev/input/event0\n");
  char byte;
  EXPECT_EQ(read(reader, &byte, 1), 0) << "records reached the FIFO";
  close(reader);
}

TEST_F(PokesterE2ETest, SysfsEntriesThatAreFifosAreNotWaitedOn) {
  struct Case {
    const char* name;
    const char* fifo;   // below event0's device folder
    int tappedNode;
    size_t records;     // of the sequence written there
  };
  const Case cases[] = {
      // The name cannot be read: the next device is the controller.
      {"name", "name", 1, 9},
      // The capabilities cannot be read: a cyttsp5 without the keys.
      {"capabilities/key", "capabilities/key", 0, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clean();
    ASSERT_EQ(std::system(("mkdir -p '" + sys_ + "' '" + dev_ + "'").c_str()), 0);
    addController(0, "cyttsp5_mt");
    addController(1, "goodix-ts");
    const std::string fifo = sys_ + "/event0/device/" + c.fifo;
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Nobody writes to it: a blocking open would wait for a writer for good.
    const ToolRun result = run({"1", "2"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(recordsIn(node(c.tappedNode)).size(), c.records);
  }
}

TEST_F(PokesterE2ETest, FailedWriteIsReported) {
  addController(0, "cyttsp5_mt", "6420", false);
  ASSERT_EQ(symlink("/dev/full", node(0).c_str()), 0);
  const ToolRun result = run({"1", "2"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.output, "Can not write input device: /dev/input/event0\n");
}

}  // namespace
