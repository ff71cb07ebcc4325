#include "IdleMemory.h"

#include <malloc.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <utility>

#include "aaMenuApp/Glyphora.h"

namespace aaMenuApp {
namespace idlememory {

namespace {

std::atomic<unsigned> releaseCount{0};

// Each book language touches its own part of ICU's data (collation of the
// font names): over a session of many languages these pages add up in the
// resident size although the menu needs none of them in IDLE. Only mappings
// that are wholly the file's are dropped: no write permission and no
// anonymous (copied) page. The loader writes the relocated pointers of a
// library before it makes them read-only, and dropping those would bring
// back the file's unrelocated bytes.
void dropIcuDataPages() {
    std::FILE* smaps = std::fopen("/proc/self/smaps", "re");
    if (smaps == nullptr) {
        return;
    }
    unsigned long start = 0, end = 0;
    bool candidate = false;
    char line[4096];
    while (std::fgets(line, sizeof line, smaps) != nullptr) {
        unsigned long low = 0, high = 0;
        char perms[8] = {};
        if (std::sscanf(line, "%lx-%lx %7s", &low, &high, perms) == 3) {
            // A mapping's first line; its fields follow.
            const char* path = std::strchr(line, '/');
            candidate = perms[1] != 'w' && path != nullptr && std::strstr(path, "/libicudata.so") != nullptr;
            start = low;
            end = high;
            continue;
        }
        unsigned long anonymousKb = 0;
        if (candidate && std::sscanf(line, "Anonymous: %lu kB", &anonymousKb) == 1) {
            if (anonymousKb == 0) {
                madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
            }
            candidate = false;
        }
    }
    std::fclose(smaps);
}

}  // namespace

void release() {
    // Every arena, the main heap's included: free pages inside them go
    // back too, not only the top of the heap.
    malloc_trim(0);
    dropIcuDataPages();
    releaseCount.fetch_add(1, std::memory_order_relaxed);
}

void releaseOnEnteringIdle(Glyphora& application, std::function<void()> collectScriptHeap) {
    application.registerStateTransitionHandler(
        Glyphora::LifecycleState::IDLE, Glyphora::LifecycleStateTransitionStage::STATE_ENTERING,
        [collect = std::move(collectScriptHeap)](Glyphora::LifecycleState) {
            collect();
            release();
            return false;
        },
        true);
}

unsigned releases() { return releaseCount.load(std::memory_order_relaxed); }

}  // namespace idlememory
}  // namespace aaMenuApp
