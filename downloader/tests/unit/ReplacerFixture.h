// What the replacer's tests share: a base folder of books beside a folder
// of finished transfers, and the requests and statuses that name them.
#ifndef FETCHWELL_TESTS_REPLACERFIXTURE_H
#define FETCHWELL_TESTS_REPLACERFIXTURE_H

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "TestSupport.h"
#include "ftm/FileTransferRequest.h"
#include "ftm/FileTransferStatus.h"

namespace fetchwelltest {

using ClientData = std::map<std::string, std::string>;
using Headers = std::map<std::string, std::string>;

// Also true for a link, whatever it names.
inline bool Exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

inline void MakeDir(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0777), 0) << path; }

// Every captured line with its tag, for a failure's message.
inline std::string AllLines(const LogCapture& log) {
    std::string text;
    for (const PagoraUtils::LogLine& line : log.lines()) {
        text += "  [" + line.tag + "] " + line.message + "\n";
    }
    return text;
}

inline std::shared_ptr<ftm::FileTransferRequest> Request(const std::string& path, const ClientData& clientData) {
    auto request = std::make_shared<ftm::FileTransferRequest>();
    request->SetPath(path);
    request->SetClientData(clientData);
    return request;
}

inline std::shared_ptr<ftm::FileTransferStatus> Status(const Headers& headers) {
    auto status = std::make_shared<ftm::FileTransferStatus>();
    status->SetFileTransferResponseHeaders(headers);
    return status;
}

// "books" (the base folder) and "dl" (where transfers finish) in a
// temporary folder of the test's own.
class ReplacerFolders : public ::testing::Test {
protected:
    void SetUp() override {
        base = dir.file("books");
        MakeDir(base);
        MakeDir(dir.file("dl"));
    }

    // The base folder empty again but for the sdr folder of the book
    // `title` of key K1.
    void EmptyBase(const std::string& title = "Book") {
        std::filesystem::remove_all(base);
        MakeDir(base);
        MakeDir(base + "/" + title + "_K1.sdr");
    }

    TempDir dir;
    std::string base;
};

}  // namespace fetchwelltest

#endif  // FETCHWELL_TESTS_REPLACERFIXTURE_H
