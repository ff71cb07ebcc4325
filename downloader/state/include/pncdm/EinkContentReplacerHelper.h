// The naming rules of a book's files and the lookups they need from outside:
// the media type's extension (the application registry) and the active
// household profile (the device bus). Made by its ContentReplacer and used
// by it alone. Not thread-safe beyond its owner's use; the lookups open and
// close their own registry or bus handle on every call.
#ifndef PNCDM_EINKCONTENTREPLACERHELPER_H
#define PNCDM_EINKCONTENTREPLACERHELPER_H

#include <map>
#include <memory>
#include <string>

// Log tag of the media-type lookup: "FileExtention".
extern const std::string LOG_MODULE;

namespace pncdm {

class ContentReplacer;

class EinkContentReplacerHelper {
public:
    // `owner` is not owned and must outlive every call that reads it.
    explicit EinkContentReplacerHelper(ContentReplacer* owner);
    virtual ~EinkContentReplacerHelper();

    // What follows the title in a book or sdr name: "-cdeKey_" (extension
    // exactly "pdf") or "_", the key, "_sample" for type exactly "EBSP",
    // "." and the extension.
    std::string GetBookFileSuffix(const std::string& cdeKey, const std::string& extension,
                                  const std::string& cdeType);

    // The book a book file's name stands for, the same for each name the
    // rule above gives it whatever the extension: title + "_" + key (+
    // "_sample") for "T_K.X" (X one word, not "pdf" or "sdr") and for
    // "T-cdeKey_K.pdf", T possibly beginning with a dot. Empty for any other
    // name, the service's own passing files' included (told by their whole
    // form: a transfer's file, a copy being moved, a kept file, a new name's
    // record, a placement's mark).
    // Two names with the same book are one book's file under two names.
    // Pure; any thread.
    static std::string BookOfFileName(const std::string& fileName);

    // True when the registry gives `extension` for an image's media type
    // (JPEG, PNG, GIF, BMP, WebP, TIFF, SVG): an image beside the book file
    // takes a name of the book file's form, and is never the book file.
    // Asked of the registry once; any thread.
    static bool IsImageExtension(const std::string& extension);

    // True when stat() succeeds on `path`.
    bool PathExists(const std::string& path);
    // mkdir(path, 0777); false (and logged) when it fails. A folder made is
    // noted in the owner's CreatedPaths.
    bool MakeDirectory(const std::string& path);

    // The owner's sdr folder + "/assets", both made when missing unless
    // `create` is false.
    std::string GetAssetsDirectory(const std::string& title, bool create = true);
    // The assets folder + "/attachables" when "isOptionalAttachable" is
    // absent or exactly "0", else + "/opt_attachables"; not created (the
    // assets folder is, as GetAssetsDirectory).
    std::string GetAttachablesDirectory(const std::string& title, std::map<std::string, std::string> clientData,
                                        bool create = true);

    // The extension for the response's "Content-Type" (the name in any case),
    // "ebook" without one.
    // Throws std::runtime_error when the registry knows no extension.
    std::string GetExtension(const std::map<std::string, std::string>& headers);
    // Asks the registry; throws std::runtime_error (logged) when it gives
    // no text, leaving `extension` unchanged.
    void LookupExtension(const std::string& mediaType, std::string& extension);

    // The "activeProfile" text of "com.tamsel.household", read through the
    // process's one bus handle "com.zentro.download" (fetchwell::ProfileLookup),
    // which every thread shares. A failed read is tried once more; throws
    // std::runtime_error "Failed to get user profile" when that fails too.
    std::string GetActiveProfile();
    // The MD5 of the active profile as 32 lower-case hexadecimal digits;
    // throws as GetActiveProfile().
    std::string GetProfileHash();

private:
    ContentReplacer* owner;
};

// The helper of the replacer constructed last; empty until the first one.
// Kept for code that expects it; the replacers themselves use their own.
extern std::shared_ptr<EinkContentReplacerHelper> eink_content_replacer_helper;

}  // namespace pncdm

#endif  // PNCDM_EINKCONTENTREPLACERHELPER_H
