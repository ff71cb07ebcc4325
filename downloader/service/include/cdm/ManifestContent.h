// The "content" record of a delivery manifest. Not thread-safe: the
// revision can be replaced, so one thread at a time uses a record.
#ifndef CDM_MANIFESTCONTENT_H
#define CDM_MANIFESTCONTENT_H

#include <string>

namespace cdm {

class ManifestContent {
public:
    ManifestContent(const std::string& id, const std::string& type, const std::string& revision,
                    const std::string& sampling);
    virtual ~ManifestContent();

    std::string GetId() const;
    std::string GetType() const;
    std::string GetRevision() const;
    std::string GetSampling() const;

    // Replaces the revision; nothing else changes.
    void SetRevision(const std::string& revision);

private:
    std::string id_;
    std::string type_;
    std::string revision_;
    std::string sampling_;
};

}  // namespace cdm

#endif  // CDM_MANIFESTCONTENT_H
