#include "MenuTestSupport.h"

#include <gtk/gtk.h>

#include <cstdlib>

#include "PagoraUtils/Logger.h"

namespace menutest {

bool haveDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

GlyphoraLog::GlyphoraLog() {
    PagoraUtils::Logger::setTestSink([this](const PagoraUtils::LogLine& line) {
        if (line.tag != "Glyphora") {
            return;
        }
        std::function<void(const std::string&)> observer;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            messages_.push_back(line.message);
            observer = observer_;
        }
        if (observer) {
            observer(line.message);
        }
    });
}

GlyphoraLog::~GlyphoraLog() { PagoraUtils::Logger::setTestSink({}); }

std::vector<std::string> GlyphoraLog::messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

void GlyphoraLog::setObserver(std::function<void(const std::string&)> onLine) {
    std::lock_guard<std::mutex> lock(mutex_);
    observer_ = std::move(onLine);
}

namespace {

struct Watch {
    const std::function<bool()>* done;
};

gboolean checkDone(gpointer data) {
    const Watch* watch = static_cast<const Watch*>(data);
    if ((*watch->done)()) {
        gtk_main_quit();
    }
    return G_SOURCE_CONTINUE;
}

gboolean quitAtLimit(gpointer) {
    gtk_main_quit();
    return G_SOURCE_CONTINUE;
}

}  // namespace

bool runMainLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    if (done()) {
        return true;
    }
    Watch watch{&done};
    const guint checker = g_timeout_add(2, checkDone, &watch);
    const guint limiter = g_timeout_add(static_cast<guint>(limit.count()), quitAtLimit, nullptr);
    gtk_main();
    g_source_remove(checker);
    g_source_remove(limiter);
    return done();
}

std::string statusText(const std::string& rssValue) {
    return "Name:\tGlyphora\nVmPeak:\t  99999 kB\nVmRSS:" + rssValue + "\nThreads:\t1\n";
}

}  // namespace menutest
