#include "Download.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <strings.h>
#include <map>
#include <memory>

#include "PagoraUtils/Logger.h"

namespace tmd {
namespace detail {
namespace {

const char* const kTag = "FERRODOCK";
constexpr int kInfoLevel = 2;
constexpr int kErrorLevel = 10;
// A failed transfer keeps only the start of the server's answer: enough for
// an error page, not a whole file sent with an error status.
constexpr std::size_t kErrorBodyLimit = 4096;

using Clock = std::chrono::steady_clock;

void logInfo(const std::string& text, int line) { PagoraUtils::Logger::logInfo(text, kTag, line, kInfoLevel); }
void logError(const std::string& text, int line) { PagoraUtils::Logger::logError(text, kTag, line, kErrorLevel); }

std::string systemError(const std::string& what, int error) { return what + ": " + std::strerror(error); }

long long perSecond(long long bytes, Clock::duration elapsed) {
    long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    if (ms <= 0) ms = 1;
    return bytes * 1000 / ms;
}

class Download {
public:
    Download(const DownloadSpec& spec, JobControl& control, const standin::EngineOptions& options)
        : spec_(spec), control_(control), options_(options), partial_(spec.path + ".partial") {}

    ~Download() {
        if (fd_ >= 0) ::close(fd_);
        if (curl_) curl_easy_cleanup(curl_);
        if (headerList_) curl_slist_free_all(headerList_);
    }

    void run() {
        start_ = Clock::now();
        control_.report(baseFields(1), false);
        lastReportEnd_ = Clock::now();
        if (control_.stopped()) return;

        curl_ = curl_easy_init();
        if (!curl_) {
            fail(0, "cannot create a transfer handle");
            return;
        }
        errorText_[0] = '\0';
        for (const auto& line : spec_.headerLines) headerList_ = curl_slist_append(headerList_, line.c_str());
        curl_easy_setopt(curl_, CURLOPT_URL, spec_.url.c_str());
        curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl_, CURLOPT_MAXREDIRS, options_.maxRedirects);
        curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYHOST, 2L);
        if (options_.caFile) curl_easy_setopt(curl_, CURLOPT_CAINFO, options_.caFile);
        curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT, options_.connectTimeoutSeconds);
        curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, options_.lowSpeedTimeSeconds);
        // Worker threads must not have libcurl touch signal handlers.
        curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
        // HTTP/1.1 hands header names over as the server wrote them, in
        // whatever case; the reports carry them so.
        curl_easy_setopt(curl_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headerList_);
        curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, errorText_);
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &Download::onBody);
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, &Download::onHeader);
        curl_easy_setopt(curl_, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, &Download::onProgress);
        curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);

        CURLcode result = curl_easy_perform(curl_);
        long code = 0;
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &code);
        if (control_.stopped()) {
            logInfo("Transfer " + std::to_string(spec_.transferId) + " stopped", __LINE__);
            return;
        }
        // Cutting an error page short aborts the transfer on purpose.
        bool answered = result == CURLE_OK || (result == CURLE_WRITE_ERROR && errorBodyCut_);
        if (!answered) {
            std::string text = !localError_.empty() ? localError_
                               : errorText_[0] ? std::string(errorText_)
                                               : std::string(curl_easy_strerror(result));
            fail(code, text);
        } else if (code == 206 && !askedForRange()) {
            // A part of the file, placed, would pass for all of it.
            fail(code, "a part of the file (206) answered a request for the whole of it");
        } else if (code / 100 == 2) {
            finishBody(code);
        } else if (code == 304) {
            logInfo("Transfer " + std::to_string(spec_.transferId) + " not modified", __LINE__);
            TransferStatusFields fields = baseFields(8);
            fields.responseCode = 304;
            control_.report(std::move(fields), true);
        } else {
            refusedByServer(code);
        }
    }

private:
    TransferStatusFields baseFields(int statusCode) {
        TransferStatusFields fields;
        fields.statusCode = statusCode;
        fields.headers = headers_;
        return fields;
    }

    // Whether the caller's headers ask for a range (the name in any case).
    bool askedForRange() const {
        for (const auto& line : spec_.headerLines) {
            if (line.size() > 6 && strncasecmp(line.c_str(), "Range:", 6) == 0) {
                return true;
            }
        }
        return false;
    }

    long responseCode() {
        long code = 0;
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }

    long long contentLength() {
        curl_off_t length = -1;
        curl_easy_getinfo(curl_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        return length < 0 ? -1 : static_cast<long long>(length);
    }

    // Whether the answer used sent its body in chunks. libcurl fails such a
    // body that stops before its last chunk, so one that got this far ended
    // where the server said it would.
    bool chunked() const {
        for (const auto& header : headers_) {
            if (strcasecmp(header.first.c_str(), "Transfer-Encoding") != 0) continue;
            std::string value = header.second;
            for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (value.find("chunked") != std::string::npos) return true;
        }
        return false;
    }

    bool openPartial() {
        if (fd_ >= 0) return true;
        return control_.whileKept([this] {
            // A fresh file each time: a link planted at the name is neither
            // followed nor written through.
            if (::unlink(partial_.c_str()) != 0 && errno != ENOENT) {
                localError_ = systemError("cannot replace " + partial_, errno);
                return false;
            }
            fd_ = ::open(partial_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd_ < 0) {
                localError_ = systemError("cannot create " + partial_, errno);
                return false;
            }
            return true;
        });
    }

    // No exception may cross libcurl: each callback turns one into an abort.
    static size_t onBody(char* data, size_t size, size_t count, void* self) {
        try {
            return static_cast<Download*>(self)->body(data, size * count);
        } catch (...) {
            return 0;
        }
    }

    size_t body(const char* data, size_t length) {
        if (control_.stopped()) return 0;
        if (responseCode() / 100 != 2) {
            std::size_t room = kErrorBodyLimit - errorBody_.size();
            errorBody_.append(data, std::min(room, length));
            if (length > room) {
                errorBodyCut_ = true;
                return 0;
            }
            return length;
        }
        if (!openPartial()) return 0;
        std::size_t done = 0;
        while (done < length) {
            ssize_t n = ::write(fd_, data + done, length - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                localError_ = systemError("cannot write " + partial_, errno);
                return 0;
            }
            done += static_cast<std::size_t>(n);
        }
        written_ += static_cast<long long>(length);
        startWriteBack();
        return length;
    }

    // The body is made durable before it is reported complete; starting the
    // write-back of each finished stretch while the rest still arrives keeps
    // that final flush short instead of writing the whole file at the end.
    void startWriteBack() {
        constexpr long long kStretch = 8LL << 20;
        if (written_ - writeBackFrom_ < kStretch) return;
        ::sync_file_range(fd_, writeBackFrom_, written_ - writeBackFrom_, SYNC_FILE_RANGE_WRITE);
        writeBackFrom_ = written_;
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* self) {
        try {
            static_cast<Download*>(self)->header(std::string(data, size * count));
            return size * count;
        } catch (...) {
            return 0;
        }
    }

    void header(std::string line) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        // Each response of a redirect chain starts afresh: reports carry the
        // headers of the answer that was used.
        if (line.compare(0, 5, "HTTP/") == 0) {
            headers_.clear();
            return;
        }
        std::size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0) return;
        std::size_t begin = line.find_first_not_of(" \t", colon + 1);
        std::size_t end = line.find_last_not_of(" \t");
        std::string value = begin == std::string::npos ? std::string() : line.substr(begin, end - begin + 1);
        headers_.emplace(line.substr(0, colon), std::move(value));
    }

    static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        try {
            return static_cast<Download*>(self)->progress();
        } catch (...) {
            return 1;
        }
    }

    int progress() {
        if (control_.stopped()) return 1;
        if (written_ <= reportedBytes_) return 0;
        Clock::time_point now = Clock::now();
        if (now - lastReportEnd_ < std::chrono::milliseconds(control_.intervalMs())) return 0;
        TransferStatusFields fields = baseFields(2);
        fields.responseCode = static_cast<int>(responseCode());
        fields.bytesTransferred = saturateCounter(written_);
        fields.totalLength = saturateCounter(contentLength());
        fields.overallTransferRate = saturateCounter(perSecond(written_, now - start_));
        fields.currentTransferRate = saturateCounter(perSecond(written_ - reportedBytes_, now - lastReportEnd_));
        reportedBytes_ = written_;
        control_.report(std::move(fields), false);
        // Spacing counts from the end of a report, so a slow listener never
        // sees two reports closer than the interval.
        lastReportEnd_ = Clock::now();
        return control_.stopped() ? 1 : 0;
    }

    void finishBody(long code) {
        long long expected = contentLength();
        if (expected >= 0 && expected != written_) {
            fail(code, "body ended after " + std::to_string(written_) + " of " + std::to_string(expected) + " bytes");
            return;
        }
        if (!openPartial()) {
            fail(code, localError_.empty() ? "transfer stopped" : localError_);
            return;
        }
        if (::fsync(fd_) != 0) {
            fail(code, systemError("cannot write " + partial_, errno));
            return;
        }
        int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) {
            fail(code, systemError("cannot write " + partial_, errno));
            return;
        }
        std::string renameError;
        bool renamed = control_.whileKept([&] {
            if (::rename(partial_.c_str(), spec_.path.c_str()) == 0) return true;
            renameError = systemError("cannot rename " + partial_, errno);
            return false;
        });
        if (!renamed) {
            if (control_.stopped()) return;
            fail(code, renameError);
            return;
        }
        logInfo("Transfer " + std::to_string(spec_.transferId) + " completed with " + std::to_string(code) + ", " +
                    std::to_string(written_) + " bytes",
                __LINE__);
        Clock::time_point now = Clock::now();
        TransferStatusFields fields = baseFields(8);
        fields.responseCode = static_cast<int>(code);
        fields.bytesTransferred = saturateCounter(written_);
        // A body without a length that was not chunked ended when the
        // server closed the connection: a cut-off one looks the same, so its
        // size stays unknown and the caller judges it by what it expected.
        fields.totalLength = expected >= 0 || chunked() ? saturateCounter(written_) : 0;
        fields.overallTransferRate = saturateCounter(perSecond(written_, now - start_));
        fields.currentTransferRate = saturateCounter(perSecond(written_ - reportedBytes_, now - lastReportEnd_));
        control_.report(std::move(fields), true);
    }

    void refusedByServer(long code) {
        logError("Transfer " + std::to_string(spec_.transferId) + " refused by the server with " +
                     std::to_string(code),
                 __LINE__);
        TransferStatusFields fields = baseFields(9);
        fields.responseCode = static_cast<int>(code);
        fields.errorCode = 1;
        fields.responseBody = errorBody_;
        fields.numServerFailure = code / 100 == 5 ? 1 : 0;
        char* effective = nullptr;
        curl_easy_getinfo(curl_, CURLINFO_EFFECTIVE_URL, &effective);
        if (effective) fields.errorServerName = httpHost(effective);
        control_.report(std::move(fields), true);
    }

    void fail(long code, const std::string& text) {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
        // Nothing of a failed transfer may pass for a download later.
        control_.whileKept([this] {
            ::unlink(partial_.c_str());
            return true;
        });
        logError("Transfer " + std::to_string(spec_.transferId) + " failed: " + text, __LINE__);
        TransferStatusFields fields = baseFields(9);
        fields.responseCode = static_cast<int>(code);
        fields.errorCode = 2;
        fields.responseBody = text;
        fields.bytesTransferred = saturateCounter(written_);
        control_.report(std::move(fields), true);
    }

    const DownloadSpec& spec_;
    JobControl& control_;
    const standin::EngineOptions& options_;
    const std::string partial_;
    CURL* curl_ = nullptr;
    curl_slist* headerList_ = nullptr;
    char errorText_[CURL_ERROR_SIZE] = {};
    std::string localError_;
    std::map<std::string, std::string> headers_;
    int fd_ = -1;
    long long written_ = 0;
    long long writeBackFrom_ = 0;
    long long reportedBytes_ = 0;
    std::string errorBody_;
    bool errorBodyCut_ = false;
    Clock::time_point start_;
    Clock::time_point lastReportEnd_;
};

}  // namespace

std::optional<std::string> httpHost(const std::string& url) {
    std::unique_ptr<CURLU, void (*)(CURLU*)> parsed(curl_url(), curl_url_cleanup);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    char* scheme = nullptr;
    char* host = nullptr;
    std::optional<std::string> result;
    if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        (std::strcmp(scheme, "http") == 0 || std::strcmp(scheme, "https") == 0) &&
        curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK && host[0]) {
        result = std::string(host);
    }
    curl_free(scheme);
    curl_free(host);
    return result;
}

void runDownload(const DownloadSpec& spec, JobControl& control, const standin::EngineOptions& options) {
    Download download(spec, control, options);
    download.run();
}

}  // namespace detail
}  // namespace tmd
