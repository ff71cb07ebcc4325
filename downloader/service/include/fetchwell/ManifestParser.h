// Reads a book's delivery manifest file into a cdm::Manifest. Holds no
// state: make one per parse, on any thread; separate parsers may run on
// separate threads at once.
//
// A manifest either parses whole or not at all: no partial manifest is
// ever returned. Failures:
//   cdm::ManifestParserException, its `message` one of
//     "File does not exists"   missing, unreadable, a symbolic link, or not
//                              a regular file (folder, FIFO, device)
//     "Manifest file too large" above kMaxManifestBytes
//     "Empty manifest file"    a file of 0 bytes
//     "Missing required field for manifest"
//                              not JSON, or "content" or "resources" absent
//   std::logic_error           a text field holds null, false, a number, an
//                              array or an object
#ifndef FETCHWELL_MANIFESTPARSER_H
#define FETCHWELL_MANIFESTPARSER_H

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "cdm/Manifest.h"
#include "cdm/ManifestContent.h"
#include "cdm/ManifestParserException.h"
#include "pncdm/Asset.h"

struct cJSON;

class ManifestParser {
public:
    // A real manifest is a few kilobytes; a larger file is refused before
    // anything of it is read.
    static constexpr std::size_t kMaxManifestBytes = 16u * 1024u * 1024u;

    // Parses the manifest at `path`. The final path component is never
    // followed as a symbolic link, and nothing but a regular file is opened,
    // so a path handed in by a peer cannot make the service read through a
    // link or wait on a FIFO.
    std::shared_ptr<cdm::Manifest> Parse(const std::string& path);

    // The steps of Parse, each on one value of the parsed document.
    // "content" object to its record; a value that is not an object gives
    // four empty texts.
    std::shared_ptr<cdm::ManifestContent> ParseContent(const cJSON* content);
    // One asset per child of "resources": the elements of an array, the
    // field values of an object, none for any other value.
    std::vector<std::shared_ptr<pncdm::Asset>> ParseResources(const cJSON* resources);
    // One element of "resources"; an element that is not an object gives an
    // asset with every field at its default.
    std::shared_ptr<pncdm::Asset> ParseAsset(const cJSON* asset);
};

#endif  // FETCHWELL_MANIFESTPARSER_H
