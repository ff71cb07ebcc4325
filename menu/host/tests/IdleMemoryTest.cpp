// What the menu gives back on its return to IDLE.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "IdleMemory.h"
#include "pndk/unicode/ICUStringComparer.h"

namespace {

// Resident KB of this process's mappings of the ICU data library.
long icuDataResidentKb() {
    std::ifstream smaps("/proc/self/smaps");
    long kb = 0;
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        if (line.rfind("Rss:", 0) == 0) {
            kb += inside ? std::stol(line.substr(4)) : 0;
        } else if (line.find(" r") != std::string::npos && line.find('-') < line.find(' ')) {
            // "start-end perms offset dev inode [path]": the next mapping.
            inside = line.find("/libicudata.so") != std::string::npos;
        }
    }
    return kb;
}

// Sorting under each language touches that language's part of the data, as
// the font list of a book does.
void sortUnder(const char* language) {
    const pndk::unicode::ICUStringComparer comparer(language);
    ASSERT_TRUE(comparer.HasCollator()) << language;
    EXPECT_TRUE(comparer.Compare("Baskerville", "Caecilia")) << language;
}

TEST(IdleMemoryTest, ReleaseDropsTheIcuDataPagesAndIcuStillWorks) {
    for (const char* language : {"zh", "ja", "ko", "de", "ar"}) {
        sortUnder(language);
    }
    const long touched = icuDataResidentKb();
    ASSERT_GT(touched, 100) << "the languages' collation data should be resident";

    aaMenuApp::idlememory::release();
    EXPECT_LT(icuDataResidentKb(), touched / 4);

    for (const char* language : {"zh", "ja", "ko", "de", "ar"}) {
        sortUnder(language);
    }
}

}  // namespace
