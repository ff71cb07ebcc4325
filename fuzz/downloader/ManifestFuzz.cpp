// The delivery manifest parser from fuzzed input: the input is the content
// of a manifest file, written to a file of the target's own and parsed from
// there, as the download worker parses the file a peer names. The parser
// either returns a whole manifest or throws one of its two exception kinds.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "FuzzCheck.h"
#include "FuzzFolder.h"
#include "PagoraUtils/Logger.h"
#include "cdm/ManifestParserException.h"
#include "fetchwell/ManifestParser.h"

namespace {

std::string g_folder;
std::string g_manifestPath;

void removeFolder() {
    std::remove(g_manifestPath.c_str());
    rmdir(g_folder.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PagoraUtils::Logger::setFilePath("/dev/null");
    g_folder = MakeFuzzFolder("pagora-fuzz-manifest");
    g_manifestPath = g_folder + "/book.mf";
    std::atexit(removeFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FILE* file = std::fopen(g_manifestPath.c_str(), "wb");
    FUZZ_CHECK(file != nullptr, "the manifest file can be written");
    FUZZ_CHECK(std::fwrite(data, 1, size, file) == size, "the whole file is written");
    std::fclose(file);

    try {
        std::shared_ptr<cdm::Manifest> manifest = ManifestParser().Parse(g_manifestPath);
        FUZZ_CHECK(manifest != nullptr, "a parsed manifest is returned");
        FUZZ_CHECK(manifest->GetContent() != nullptr, "a parsed manifest has a content record");
        for (const auto& asset : manifest->GetResources()) {
            FUZZ_CHECK(asset != nullptr, "every listed asset exists");
            FUZZ_CHECK(asset->GetSize() >= -2147483648LL && asset->GetSize() <= 2147483647LL,
                       "the size stays within the 32-bit range");
        }
    } catch (const cdm::ManifestParserException& e) {
        FUZZ_CHECK(e.message != nullptr, "a refusal carries its message");
    } catch (const std::logic_error&) {
        // A text field of another JSON type.
    }
    return 0;
}
