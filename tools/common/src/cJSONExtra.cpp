#include "toolcommon/cJSONExtra.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace {

// Navigation and window lists are a few kilobytes; anything this large is
// not a file these tools were meant to read.
constexpr size_t kMaxFileBytes = 16u * 1024 * 1024;

}  // namespace

extern "C" const char* cJSON_GetStringItem(const cJSON* object, const char* name, const char* fallback) {
  if (!object || !name) return fallback;
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
  return cJSON_IsString(item) && item->valuestring ? item->valuestring : fallback;
}

extern "C" int cJSON_GetIntItem(const cJSON* object, const char* name, int fallback) {
  if (!object || !name) return fallback;
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
  return cJSON_IsNumber(item) ? item->valueint : fallback;
}

extern "C" cJSON* cJSON_Parse_File(const char* path) {
  if (!path) return nullptr;
  // Non-blocking so that a FIFO at the path cannot hold the caller; it is
  // refused right after as not a regular file.
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<uint64_t>(info.st_size) > kMaxFileBytes) {
    close(fd);
    return nullptr;
  }
  // Read up to one byte past the limit, so a file that grew after fstat is
  // still caught; the extra byte of the buffer holds the terminator.
  const size_t capacity = kMaxFileBytes + 1;
  size_t wanted = static_cast<size_t>(info.st_size) + 1;
  if (wanted > capacity) wanted = capacity;
  auto* text = static_cast<char*>(malloc(wanted + 1));
  size_t length = 0;
  bool failed = text == nullptr;
  while (!failed) {
    if (length == wanted) {
      if (wanted == capacity) break;
      const size_t grown = wanted * 2 < capacity ? wanted * 2 : capacity;
      auto* bigger = static_cast<char*>(realloc(text, grown + 1));
      if (!bigger) {
        failed = true;
        break;
      }
      text = bigger;
      wanted = grown;
    }
    const ssize_t got = read(fd, text + length, wanted - length);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failed = true;
    if (got <= 0) break;
    length += static_cast<size_t>(got);
  }
  close(fd);
  cJSON* tree = nullptr;
  if (!failed && length <= kMaxFileBytes) {
    text[length] = '\0';
    // The length passed includes the terminator so that trailing text
    // after the value makes the whole file malformed.
    tree = cJSON_ParseWithLengthOpts(text, length + 1, nullptr, 1);
  }
  free(text);
  return tree;
}
