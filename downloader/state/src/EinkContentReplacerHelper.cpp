#include "pncdm/EinkContentReplacerHelper.h"

#include <sys/stat.h>

#include <cstdlib>
#include <set>
#include <stdexcept>

#include "OwnFileNames.h"
#include "PagoraUtils/Logger.h"
#include "fetchwell/HeaderLookup.h"
#include "fetchwell/ProfileLookup.h"
#include "fetchwell/md5wrapper.h"
#include "pncdm/ContentReplacer.h"
#include "registra/registra.h"

const std::string LOG_MODULE = "FileExtention";

namespace pncdm {

std::shared_ptr<EinkContentReplacerHelper> eink_content_replacer_helper;

namespace {

const char kTag[] = "ContentReplacerHelper";
constexpr int kErrorLevel = 10;
constexpr int kInfoLevel = 2;

}  // namespace

EinkContentReplacerHelper::EinkContentReplacerHelper(ContentReplacer* owner) : owner(owner) {}

EinkContentReplacerHelper::~EinkContentReplacerHelper() = default;

std::string EinkContentReplacerHelper::GetBookFileSuffix(const std::string& cdeKey, const std::string& extension,
                                                         const std::string& cdeType) {
    std::string suffix = extension == "pdf" ? "-cdeKey_" : "_";
    suffix += cdeKey;
    if (cdeType == "EBSP") {
        suffix += "_sample";
    }
    suffix += "." + extension;
    return suffix;
}

std::string EinkContentReplacerHelper::BookOfFileName(const std::string& fileName) {
    // The service's own names are told by their whole form: a title may
    // begin with a dot, as some catalogs' do.
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == fileName.size() || IsOwnFileName(fileName)) {
        return std::string();
    }
    const std::string stem = fileName.substr(0, dot);
    const std::string extension = fileName.substr(dot + 1);
    if (extension == "pdf") {
        // A key never holds the marker, so the last one ends the title.
        static const std::string kPdfMarker = "-cdeKey_";
        const std::size_t marker = stem.rfind(kPdfMarker);
        if (marker == std::string::npos || marker == 0 || marker + kPdfMarker.size() == stem.size()) {
            return std::string();
        }
        return stem.substr(0, marker) + "_" + stem.substr(marker + kPdfMarker.size());
    }
    // The book's folder takes "sdr"; a transfer's file is named after its
    // asset, never after the book.
    const bool titleAndKey = stem.size() >= 3 && stem.find('_', 1) < stem.size() - 1;
    if (extension == "sdr" || !titleAndKey) {
        return std::string();
    }
    return stem;
}

bool EinkContentReplacerHelper::IsImageExtension(const std::string& extension) {
    // The registry, not a list of our own, names the files: an image is
    // named with whatever extension it gives the image's media type.
    static const std::set<std::string> kImageExtensions = [] {
        std::set<std::string> extensions;
        for (const char* mediaType :
             {"image/jpeg", "image/png", "image/gif", "image/bmp", "image/webp", "image/tiff", "image/svg+xml"}) {
            RegHandle registry = nullptr;
            RegOpenRegistry(&registry);
            char* text = nullptr;
            RegGetExtension(registry, mediaType, &text);
            RegCloseRegistry(registry);
            if (text != nullptr) {
                extensions.insert(text);
                std::free(text);
            }
        }
        return extensions;
    }();
    return kImageExtensions.count(extension) != 0;
}

bool EinkContentReplacerHelper::PathExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

bool EinkContentReplacerHelper::MakeDirectory(const std::string& path) {
    // Recorded first, as a file placed where nothing stood is: a start
    // after a kill removes the folder again, when empty, where it finds
    // the download's mark.
    if (owner != nullptr && !owner->RecordNewFolder(path)) {
        PagoraUtils::Logger::logError("Failed to record the new directory " + path, kTag, __LINE__, kErrorLevel);
        return false;
    }
    if (mkdir(path.c_str(), 0777) != 0) {
        PagoraUtils::Logger::logError("Failed to create directory", kTag, __LINE__, kErrorLevel);
        // Not made here (one of that name may have come meanwhile): the
        // record would have a start remove someone else's folder.
        if (owner != nullptr) {
            owner->ForgetNewFolder(path);
        }
        return false;
    }
    // Made for this download: an ERROR or a cancel removes it again.
    if (owner != nullptr) {
        owner->NoteCreated(path);
    }
    return true;
}

std::string EinkContentReplacerHelper::GetAssetsDirectory(const std::string& title, bool create) {
    const std::string sdr = owner->GetBasePath() + "/" + title +
                            GetBookFileSuffix(owner->GetCdeKey(), "sdr", owner->GetCdeType());
    if (create && !PathExists(sdr)) {
        MakeDirectory(sdr);
    }
    const std::string assets = sdr + "/" + "assets";
    if (create && !PathExists(assets)) {
        MakeDirectory(assets);
    }
    return assets;
}

std::string EinkContentReplacerHelper::GetAttachablesDirectory(const std::string& title,
                                                               std::map<std::string, std::string> clientData,
                                                               bool create) {
    std::string directory = GetAssetsDirectory(title, create) + "/";
    std::string optional = "0";
    const auto found = clientData.find("isOptionalAttachable");
    if (found == clientData.end()) {
        PagoraUtils::Logger::logError(" Key not present in map for isOptionalAttachable", kTag, __LINE__,
                                      kErrorLevel);
    } else {
        optional = found->second;
    }
    directory += optional == "0" ? "attachables" : "opt_attachables";
    return directory;
}

std::string EinkContentReplacerHelper::GetExtension(const std::map<std::string, std::string>& headers) {
    const auto found = fetchwell::FindHeader(headers, "Content-Type");
    if (!found) {
        PagoraUtils::Logger::logError("Key not present in map for Content-Type", kTag, __LINE__, kErrorLevel);
        return "ebook";
    }
    std::string extension;
    LookupExtension(*found, extension);
    return extension;
}

void EinkContentReplacerHelper::LookupExtension(const std::string& mediaType, std::string& extension) {
    RegHandle registry = nullptr;
    RegOpenRegistry(&registry);
    char* text = nullptr;
    RegGetExtension(registry, mediaType.c_str(), &text);
    RegCloseRegistry(registry);
    if (text == nullptr) {
        // Thrown as a standard exception so that the asset move fails like on
        // any other extension failure instead of ending the caller's run.
        const std::string reason = "no extension registered for media type \"" + mediaType + "\"";
        PagoraUtils::Logger::logError("Failed in Generating URL " + reason, LOG_MODULE, __LINE__, kErrorLevel);
        throw std::runtime_error(reason);
    }
    try {
        extension = text;
    } catch (const std::exception& e) {
        std::free(text);
        PagoraUtils::Logger::logError("Failed in Generating URL " + std::string(e.what()), LOG_MODULE, __LINE__,
                                      kErrorLevel);
        throw std::runtime_error(e.what());
    }
    std::free(text);
    PagoraUtils::Logger::logInfo("Successfully obtained the extention for the following mimetype " + mediaType,
                                 LOG_MODULE, __LINE__, kInfoLevel);
}

std::string EinkContentReplacerHelper::GetActiveProfile() { return fetchwell::ProfileLookup::Device().ActiveProfile(); }

std::string EinkContentReplacerHelper::GetProfileHash() {
    const std::string profile = GetActiveProfile();
    md5wrapper md5;
    md5.resetHash();
    md5.updateHash(reinterpret_cast<const unsigned char*>(profile.data()), static_cast<unsigned int>(profile.size()));
    return md5.finishHash();
}

}  // namespace pncdm
