#include "pncdm/ContentReplacer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "PagoraUtils/Logger.h"
#include "ReplacerLog.h"
#include "fetchwell/NameRule.h"
#include "FileCopy.h"
#include "ReplacerPaths.h"
#include "pncdm/AssetTypeEnum.h"
#include "pncdm/EinkContentReplacerHelper.h"
#include "pncdm/KeptCopy.h"

namespace pncdm {

namespace {

constexpr int kInfoLevel = 2;

std::string WithoutDoubleQuotes(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
    return text;
}

std::mutex& HookMutex() {
    static std::mutex mutex;
    return mutex;
}

ContentReplacer::FolderFlushedHook& Hook() {
    static ContentReplacer::FolderFlushedHook hook;
    return hook;
}

}  // namespace

ContentReplacer::ContentReplacer(const std::string& cdeKey, const std::string& cdeType, const std::string& basePath)
    : cdeKey(cdeKey), cdeType(cdeType), basePath(basePath),
      helper(std::make_shared<EinkContentReplacerHelper>(this)), tail(KeptCopy::NewTail()) {
    std::atomic_store(&eink_content_replacer_helper, helper);
}

ContentReplacer::~ContentReplacer() = default;

std::string ContentReplacer::GetSdrDirectoryPath(const std::string& title, bool create) {
    const std::string path = basePath + "/" + title + helper->GetBookFileSuffix(cdeKey, "sdr", cdeType);
    if (create && !helper->PathExists(path)) {
        helper->MakeDirectory(path);
    }
    return path;
}

bool ContentReplacer::ReplaceManifest(ManifestAsset& manifest, std::string& sdrDirectory) {
    const std::string source = manifest.GetPath();
    std::string title;
    try {
        const std::map<std::string, std::string> clientData = manifest.GetClientData();
        const auto found = clientData.find("title");
        if (found == clientData.end()) {
            throw std::out_of_range("no \"title\" in the manifest's client data");
        }
        title = WithoutDoubleQuotes(found->second);
    } catch (const std::exception& e) {
        LogError("Exception in Getting title for replace manifest: " + std::string(e.what()), __LINE__);
        return false;
    }
    sdrDirectory = GetSdrDirectoryPath(title, false);
    const std::string destination = GetSdrDirectoryPath(title, true) + "/" + cdeKey + "." + "mf";
    if (!MoveIntoPlace(source, destination, false)) {
        LogError("Error moving manifest file", __LINE__);
        return false;
    }
    PagoraUtils::Logger::logInfo("manifest file replaced succesfully", kReplacerTag, __LINE__, kInfoLevel);
    return true;
}

bool ContentReplacer::ReplaceAsset(std::shared_ptr<ftm::FileTransferStatus> status,
                                   std::shared_ptr<ftm::FileTransferRequest> request) {
    return PlaceAsset(std::move(status), std::move(request)) == Placement::Placed;
}

ContentReplacer::Placement ContentReplacer::PlaceAsset(std::shared_ptr<ftm::FileTransferStatus> status,
                                                       std::shared_ptr<ftm::FileTransferRequest> request) {
    const std::string source = request->GetPath();

    // Worked out first for every asset type, as a bad media type means the
    // transfer itself went wrong.
    std::string extension;
    try {
        extension = helper->GetExtension(status->GetFileTransferResponseHeaders());
    } catch (const std::exception& e) {
        LogError("Failed to get extension: " + std::string(e.what()), __LINE__);
        return Placement::Failed;
    }

    const std::map<std::string, std::string> clientData = request->GetClientData();
    const auto titleEntry = clientData.find("title");
    if (titleEntry == clientData.end()) {
        LogError("Key not present in map for title", __LINE__);
        return Placement::Failed;
    }
    const std::string title = WithoutDoubleQuotes(titleEntry->second);
    const auto idEntry = clientData.find("assetid");
    if (idEntry == clientData.end()) {
        LogError("Key not present in map for asset id", __LINE__);
        return Placement::Failed;
    }
    const std::string& assetId = idEntry->second;
    const auto typeEntry = clientData.find("assettype");
    if (typeEntry == clientData.end()) {
        LogError("Key not present in map for asset type", __LINE__);
        return Placement::Failed;
    }
    const auto typeFound = AssetTypeByName().find(typeEntry->second);
    if (typeFound == AssetTypeByName().end()) {
        LogError(cdeType + " Key not present in map", __LINE__);
        return Placement::Failed;
    }

    std::string destination;
    bool bookFile = false;
    try {
        // The id becomes a file name; one the bus would refuse must not
        // lead the move out of its folder.
        if (!fetchwell::IsSafeName(assetId)) {
            throw std::invalid_argument("asset id \"" + assetId + "\" is not a plain file name");
        }
        switch (typeFound->second) {
            case AssetTypeEnum::PAGORA_USER_ANOT: {
                std::string profile;
                try {
                    profile = helper->GetProfileHash();
                } catch (const std::exception& e) {
                    // Annotations belong to a household profile; without
                    // one they cannot be named, and the book opens without
                    // them.
                    LogError("Exception occured in moving file: " + std::string(e.what()), __LINE__);
                    return Placement::NoProfile;
                }
                destination = GetSdrDirectoryPath(title, true) + "/" + profile + "." + extension;
                break;
            }
            case AssetTypeEnum::DRM_VOUCHER:
                destination = helper->GetAssetsDirectory(title) + "/" + "voucher";
                break;
            case AssetTypeEnum::PAGORA_MAIN_METADATA:
                destination = helper->GetAssetsDirectory(title) + "/" + "metadata" + "." + "zvx";
                break;
            case AssetTypeEnum::PAGORA_MAIN_ATTACHABLE: {
                const std::string directory = helper->GetAttachablesDirectory(title, clientData);
                if (!helper->PathExists(directory)) {
                    helper->MakeDirectory(directory);
                }
                destination = directory + "/" + assetId + "." + extension;
                break;
            }
            default:
                destination = basePath + "/" + title + helper->GetBookFileSuffix(cdeKey, extension, cdeType);
                bookFile = replacesOtherNames && typeFound->second == AssetTypeEnum::PAGORA_MAIN_BASE;
                break;
        }
    } catch (const std::exception& e) {
        LogError("Exception occured in moving file: " + std::string(e.what()), __LINE__);
        return Placement::Failed;
    }

    if (!MoveIntoPlace(source, destination, bookFile)) {
        const int error = errno;
        LogError("error moving file " + source + " to " + destination + ": " + std::strerror(error), __LINE__);
        return Placement::Failed;
    }
    PagoraUtils::Logger::logInfo("Asset file replaced succesfully", kReplacerTag, __LINE__, kInfoLevel);
    return Placement::Placed;
}

bool ContentReplacer::IsAssetInPlace(const std::map<std::string, std::string>& clientData, std::int64_t size) {
    const auto titleEntry = clientData.find("title");
    const auto idEntry = clientData.find("assetid");
    const auto typeEntry = clientData.find("assettype");
    if (titleEntry == clientData.end() || idEntry == clientData.end() || typeEntry == clientData.end()) {
        return false;
    }
    const auto typeFound = AssetTypeByName().find(typeEntry->second);
    if (typeFound == AssetTypeByName().end() || !fetchwell::IsSafeName(idEntry->second)) {
        return false;
    }
    const std::string title = WithoutDoubleQuotes(titleEntry->second);
    const std::string& assetId = idEntry->second;

    // Either one exact path, or a folder and the name before the extension,
    // which only the media type of the answer that brought the file gave.
    std::string exact;
    std::string folder;
    std::string stem;
    try {
        switch (typeFound->second) {
            case AssetTypeEnum::PAGORA_USER_ANOT:
                folder = GetSdrDirectoryPath(title, false);
                stem = helper->GetProfileHash() + ".";
                break;
            case AssetTypeEnum::DRM_VOUCHER:
                exact = helper->GetAssetsDirectory(title, false) + "/" + "voucher";
                break;
            case AssetTypeEnum::PAGORA_MAIN_METADATA:
                exact = helper->GetAssetsDirectory(title, false) + "/" + "metadata" + "." + "zvx";
                break;
            case AssetTypeEnum::PAGORA_MAIN_ATTACHABLE:
                folder = helper->GetAttachablesDirectory(title, clientData, false);
                stem = assetId + ".";
                break;
            default:
                // A PDF book takes another suffix than every other type.
                exact = basePath + "/" + title + helper->GetBookFileSuffix(cdeKey, "pdf", cdeType);
                folder = basePath;
                stem = title + helper->GetBookFileSuffix(cdeKey, "", cdeType);
                break;
        }
    } catch (const std::exception& e) {
        LogError("Cannot tell where the asset lies: " + std::string(e.what()), __LINE__);
        return false;
    }

    auto fits = [size](const std::string& path) {
        struct stat info;
        return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (size <= 0 || info.st_size == size);
    };
    if (!exact.empty() && fits(exact)) {
        return true;
    }
    if (folder.empty()) {
        return false;
    }
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return false;
    }
    bool found = false;
    while (!found) {
        const dirent* entry = readdir(dir);
        if (entry == nullptr) {
            break;
        }
        const std::string name = entry->d_name;
        // An extension is one word, as the registry names them.
        found = name.size() > stem.size() && name.compare(0, stem.size(), stem) == 0 &&
                name.find('.', stem.size()) == std::string::npos && fits(folder + "/" + name);
    }
    closedir(dir);
    return found;
}

bool ContentReplacer::MoveIntoPlace(const std::string& source, const std::string& destination, bool bookFile) {
    struct stat info;
    const bool existed = lstat(destination.c_str(), &info) == 0;
    // The book's file under the name of its earlier extension is the file
    // this one replaces as much as one of the same name: a reader would
    // otherwise list the book twice, the earlier copy beside files it does
    // not open with.
    const std::vector<std::string> others = bookFile ? OtherNamesOfTheBook(destination) : std::vector<std::string>();
    // The earlier file stays whole until the download ends, for an ERROR to
    // put back; one that cannot be kept is not replaced. A folder in the way
    // fails the rename anyway.
    KeptCopy earlier;
    const std::string keptTail = mark ? mark->Tail() : tail;
    // A file this download placed where nothing stood (recorded below) is
    // its own: kept, it would come back over the earlier copy it joins.
    struct stat record;
    bool keep = existed && !S_ISDIR(info.st_mode) &&
                lstat(KeptCopy::NewNameRecord(destination, keptTail).c_str(), &record) != 0;
    // A new name is recorded before the earlier file leaves its own: a start
    // then tells which of the book's two names is the new one. Under a mark,
    // so is every file placed where nothing stood, before it comes: a start
    // removes it with the book's new name, so that the earlier copy comes
    // back without a file of the new one beside it, as an ERROR leaves it.
    const bool newName = !existed && (!others.empty() || mark);
    // The mark first: a start that finds it puts the kept files back.
    if ((keep || newName || !others.empty()) && mark && !mark->Set(basePath)) {
        return false;
    }
    if (newName && !KeptCopy::RecordNewName(destination, keptTail)) {
        return false;
    }
    std::vector<KeptCopy> aside;
    const auto fail = [&](int error) {
        for (auto it = aside.rbegin(); it != aside.rend(); ++it) {
            it->PutBack();
        }
        if (newName) {
            unlink(KeptCopy::NewNameRecord(destination, keptTail).c_str());
        }
        errno = error;
        return false;
    };
    for (const std::string& other : others) {
        KeptCopy copy;
        const KeptCopy::Outcome outcome = KeptCopy::Make(other, keptTail, copy);
        if (outcome == KeptCopy::Outcome::Failed) {
            return fail(errno);
        }
        // Kept as a second link, or kept before by this download (what lies
        // there is then its own): the name goes, so that the book lies under
        // its new name only; the earlier file comes back by a rename.
        if (outcome == KeptCopy::Outcome::Already || !copy.moved) {
            if (unlink(other.c_str()) != 0 && errno != ENOENT) {
                const int error = errno;
                LogError("cannot set " + other + " aside: " + std::strerror(error), __LINE__);
                if (outcome == KeptCopy::Outcome::Kept) {
                    copy.Undo();
                }
                return fail(error);
            }
            if (outcome == KeptCopy::Outcome::Already) {
                continue;
            }
            copy.moved = true;
        }
        aside.push_back(copy);
    }
    if (keep) {
        const KeptCopy::Outcome outcome = KeptCopy::Make(destination, keptTail, earlier);
        if (outcome == KeptCopy::Outcome::Failed) {
            return fail(errno);
        }
        keep = outcome == KeptCopy::Outcome::Kept;
    }
    if (rename(source.c_str(), destination.c_str()) != 0) {
        if (errno != EXDEV || !CopyIntoPlace(source, destination)) {
            const int error = errno;
            if (keep) {
                earlier.Undo();
            }
            return fail(error);
        }
        // The copy is in place; a source left over is only a stray file in
        // the download folder.
        if (unlink(source.c_str()) != 0) {
            LogError("cannot remove " + source + " after copying it: " + std::strerror(errno), __LINE__);
        }
    }
    // A book file under a new name replaces the earlier one: a success
    // keeps it, and an ERROR or a cancel removes it as it puts the earlier
    // one back.
    for (KeptCopy& copy : aside) {
        if (!existed) {
            copy.replacedBy = destination;
        }
        kept.push_back(copy);
    }
    if (!existed && aside.empty()) {
        NoteCreated(destination);
    } else if (keep) {
        kept.push_back(earlier);
    }
    NotePlacedInto(destination);
    return true;
}

std::vector<std::string> ContentReplacer::OtherNamesOfTheBook(const std::string& bookFile) const {
    std::vector<std::string> others;
    const std::size_t slash = bookFile.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : bookFile.substr(0, slash);
    const std::string name = bookFile.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::string book = EinkContentReplacerHelper::BookOfFileName(name);
    if (book.empty()) {
        return others;
    }
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return others;
    }
    const std::string keptTail = mark ? mark->Tail() : tail;
    struct stat own;
    while (const dirent* entry = readdir(dir)) {
        const std::string other = entry->d_name;
        const std::string path = folder + "/" + other;
        struct stat info;
        // Files only: a link or a folder of that name is not the book's.
        if (other == name || EinkContentReplacerHelper::BookOfFileName(other) != book ||
            lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            continue;
        }
        // An image takes a name of the book file's form, under its own
        // extension: whether this download brings it, before or after the
        // book file, or an earlier one did, it is never the book file. Nor
        // is a file this download placed (it kept the file before it, or
        // recorded the name as new).
        if (EinkContentReplacerHelper::IsImageExtension(other.substr(other.rfind('.') + 1)) ||
            lstat((folder + "/." + other + KeptCopy::kMarker + keptTail).c_str(), &own) == 0 ||
            lstat(KeptCopy::NewNameRecord(path, keptTail).c_str(), &own) == 0) {
            continue;
        }
        others.push_back(path);
    }
    closedir(dir);
    return others;
}

void ContentReplacer::NotePlacedInto(const std::string& destination) {
    // The folder the rename wrote into, and every folder above it up to the
    // base path: the ones between may have been made for this book, and a
    // new folder's own name lives in its parent.
    const std::string base = NormaliseSlashes(basePath);
    std::string folder = NormaliseSlashes(destination);
    for (;;) {
        const std::size_t slash = folder.rfind('/');
        if (slash == std::string::npos) {
            return;
        }
        folder = slash == 0 ? std::string("/") : folder.substr(0, slash);
        if (std::find(placedFolders.begin(), placedFolders.end(), folder) == placedFolders.end()) {
            placedFolders.push_back(folder);
        }
        if (folder == base || folder.size() <= base.size() || folder == "/") {
            return;
        }
    }
}

bool ContentReplacer::SyncPlacedFolders() {
    bool synced = true;
    for (const std::string& folder : placedFolders) {
        const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || fsync(fd) != 0) {
            LogError("Cannot flush folder " + folder + ": " + std::strerror(errno), __LINE__);
            synced = false;
        } else {
            std::lock_guard<std::mutex> lock(HookMutex());
            if (Hook()) {
                Hook()(folder);
            }
        }
        if (fd >= 0) {
            close(fd);
        }
    }
    placedFolders.clear();
    return synced;
}

void ContentReplacer::SetFolderFlushedHook(FolderFlushedHook hook) {
    std::lock_guard<std::mutex> lock(HookMutex());
    Hook() = std::move(hook);
}

const std::vector<std::string>& ContentReplacer::CreatedPaths() const { return created; }

void ContentReplacer::NoteCreated(const std::string& path) { created.push_back(path); }

bool ContentReplacer::RecordNewFolder(const std::string& path) {
    if (!mark) {
        return true;
    }
    // The mark first, as for a file: a record without it would tell a start
    // that a finished placement made the folder.
    return mark->Set(basePath) && KeptCopy::RecordNewName(NormaliseSlashes(path), mark->Tail());
}

void ContentReplacer::ForgetNewFolder(const std::string& path) {
    if (mark) {
        RemoveFile(KeptCopy::NewNameRecord(NormaliseSlashes(path), mark->Tail()));
    }
}

bool ContentReplacer::IsBelowBase(const std::string& path) const {
    const std::string base = NormaliseSlashes(basePath) + "/";
    const std::string normal = NormaliseSlashes(path);
    // Only ever below this book's base folder, whatever a title held.
    bool inside = normal.size() > base.size() && normal.compare(0, base.size(), base) == 0;
    for (std::size_t start = base.size(); inside && start <= normal.size();) {
        const std::size_t end = std::min(normal.find('/', start), normal.size());
        const std::string part = normal.substr(start, end - start);
        inside = part != "." && part != "..";
        start = end + 1;
    }
    if (!inside) {
        LogError("not a file of this book: " + path, __LINE__);
    }
    return inside;
}

const std::vector<KeptCopy>& ContentReplacer::KeptCopies() const { return kept; }

void ContentReplacer::SetPlacementMark(std::shared_ptr<PlacementMark> placementMark) {
    mark = std::move(placementMark);
}

void ContentReplacer::ReplaceOtherNamesOfTheBook(bool replace) { replacesOtherNames = replace; }

std::string ContentReplacer::GetCdeKey() const { return cdeKey; }

std::string ContentReplacer::GetCdeType() const { return cdeType; }

std::string ContentReplacer::GetBasePath() const { return basePath; }

}  // namespace pncdm
