#include "toolcommon/cJSONExtra.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

struct TempFolder {
  std::string path;
  TempFolder() {
    std::string pattern = ::testing::TempDir() + "cjsonextra.XXXXXX";
    path = mkdtemp(&pattern[0]);
  }
  ~TempFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
  std::string write(const std::string& name, const std::string& text) const {
    const std::string file = path + "/" + name;
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }
};

TEST(CJsonExtraTest, MemberReadersFallBackOnAnythingButTheirType) {
  cJSON* doc = cJSON_Parse(R"({"name": "home", "count": 7, "ratio": 2.9, "big": 1e20, "flag": true,
                               "nothing": null, "list": [1], "text7": "7", "Name": "other"})");
  ASSERT_NE(doc, nullptr);
  struct Case {
    const cJSON* object;
    const char* member;
    const char* text;  // cJSON_GetStringItem with fallback "fb"
    int number;        // cJSON_GetIntItem with fallback -5
  } cases[] = {
      {doc, "name", "home", -5},   {doc, "count", "fb", 7},      {doc, "ratio", "fb", 2},
      {doc, "big", "fb", INT_MAX}, {doc, "flag", "fb", -5},      {doc, "nothing", "fb", -5},
      {doc, "list", "fb", -5},     {doc, "text7", "7", -5},      {doc, "absent", "fb", -5},
      {doc, "NAME", "fb", -5},     {nullptr, "name", "fb", -5},  {doc->child, "x", "fb", -5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    EXPECT_STREQ(cJSON_GetStringItem(c.object, c.member, "fb"), c.text);
    EXPECT_EQ(cJSON_GetIntItem(c.object, c.member, -5), c.number);
  }
  EXPECT_EQ(cJSON_GetStringItem(doc, "absent", nullptr), nullptr);
  cJSON_Delete(doc);
}

TEST(CJsonExtraTest, ParseFileTakesOnlyOneWellFormedRegularFile) {
  TempFolder dir;
  const std::string good = dir.write("nav.json", "  {\"entry\": \"a.png\", \"nodes\": {}}\n");
  cJSON* doc = cJSON_Parse_File(good.c_str());
  ASSERT_NE(doc, nullptr);
  EXPECT_STREQ(cJSON_GetStringItem(doc, "entry", nullptr), "a.png");
  cJSON_Delete(doc);

  const std::string fifo = dir.path + "/fifo.json";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Just above the limit, as a sparse file of spaces' worth of nothing.
  const std::string huge = dir.path + "/huge.json";
  const int fd = open(huge.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "{}", 2), 2);
  ASSERT_EQ(ftruncate(fd, 16 * 1024 * 1024 + 1), 0);
  close(fd);

  const std::string refused[] = {
      dir.path + "/missing.json",
      dir.path,  // a folder
      fifo,
      huge,
      dir.write("empty.json", ""),
      dir.write("cut.json", "{\"entry\": "),
      dir.write("trailing.json", "{\"entry\": 1} {\"entry\": 2}"),
      dir.write("nul.json", std::string("{}\0{}", 5)),
  };
  for (const std::string& path : refused) {
    EXPECT_EQ(cJSON_Parse_File(path.c_str()), nullptr) << path;
  }
  EXPECT_EQ(cJSON_Parse_File(nullptr), nullptr);
}

}  // namespace
