// Transfer records as the download worker makes them and as the transfer
// client reports them, for the content state tests.
#ifndef FETCHWELL_TESTS_TRANSFERFIXTURES_H
#define FETCHWELL_TESTS_TRANSFERFIXTURES_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "ftm/FileTransferResponse.h"
#include "ftm/FileTransferStatus.h"

namespace fetchwelltest {

// A response for transfer `id` whose request has the dedup key `key`, the
// download path `path` and the client data `clientData`.
std::shared_ptr<ftm::FileTransferResponse> MakeResponse(const std::string& key, int id, const std::string& path,
                                                        const std::map<std::string, std::string>& clientData = {});

// One report: transfer status `code`, `bytes` transferred, HTTP code
// `httpCode`, and the response headers.
std::shared_ptr<ftm::FileTransferStatus> MakeStatus(int code, std::int64_t bytes = 0, int httpCode = 200,
                                                    const std::map<std::string, std::string>& headers = {},
                                                    int deferredCode = 0, int id = 0);

}  // namespace fetchwelltest

#endif  // FETCHWELL_TESTS_TRANSFERFIXTURES_H
