// What the menu gives back on its return to IDLE.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "IdleMemory.h"
#include "MenuTestSupport.h"
#include "aaMenuApp/Glyphora.h"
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

TEST(IdleMemoryTest, EveryEntryIntoIdleCollectsAndReleasesBeforeTheWatchdogWeighs) {
    ASSERT_TRUE(menutest::haveDisplay()) << "gtk_init needs DISPLAY (scripts/test starts Xvfb)";
    using Event = aaMenuApp::aaMenuAppEnum::LifecycleEvent;
    using State = aaMenuApp::aaMenuAppEnum::LifecycleState;
    aaMenuApp::Glyphora application;
    // What had run when the watchdog read the resident size: releases, and
    // collections of the script heap.
    std::vector<std::pair<unsigned, int>> weighed;
    int collected = 0;
    application.setStatusFileReader([&](std::string& text) {
        weighed.emplace_back(aaMenuApp::idlememory::releases(), collected);
        text = menutest::statusText("\t  1000 kB");
        return true;
    });
    aaMenuApp::idlememory::releaseOnEnteringIdle(application, [&collected] { ++collected; });
    const unsigned before = aaMenuApp::idlememory::releases();

    // The start, then a book opened and closed.
    for (Event event : {Event::INIT_FINISHED, Event::OPEN_BOOK_REQUEST, Event::CLOSE_BOOK_NOTIFY}) {
        application.handleLifecycleEvent(event);
    }
    ASSERT_EQ(application.getCurrentState(), State::IDLE);
    EXPECT_EQ(aaMenuApp::idlememory::releases() - before, 2u);
    EXPECT_EQ(collected, 2);
    EXPECT_EQ(weighed, (std::vector<std::pair<unsigned, int>>{{before + 1, 1}, {before + 2, 2}}));
}

}  // namespace
