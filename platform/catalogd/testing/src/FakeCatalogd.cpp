#include "catalogd/FakeCatalogd.h"

namespace catalogd {

namespace {

std::vector<std::string> arguments(const FakeCatalogd::Options& options) {
    std::vector<std::string> args = {FAKE_CATALOGD, "--entries", options.entriesFile, "--token-file",
                                     options.tokenFile, "--port", std::to_string(options.port)};
    if (!options.recordFile.empty()) {
        args.insert(args.end(), {"--record", options.recordFile});
    }
    if (options.stall) {
        args.push_back("--stall");
    }
    return args;
}

}  // namespace

FakeCatalogd::FakeCatalogd(const Options& options) : recordFile_(options.recordFile), program_(arguments(options)) {}

bool FakeCatalogd::stop(int timeoutMs) {
    const bool ended = program_.stop(timeoutMs);
    return ended && program_.cleanExit();
}

std::vector<std::string> FakeCatalogd::recordLines() const {
    if (recordFile_.empty()) {
        return {};
    }
    return fakehttp::ReadLines(recordFile_);
}

}  // namespace catalogd
