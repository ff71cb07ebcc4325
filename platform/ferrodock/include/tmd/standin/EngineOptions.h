#pragma once

namespace tmd {
namespace standin {

// Settings of the in-process download engine.
struct EngineOptions {
    int workers = 2;                  // transfers that run at once
    long connectTimeoutSeconds = 15;  // to open a connection, redirects included
    long lowSpeedTimeSeconds = 60;    // a transfer below 1 byte/s this long is aborted
    long maxRedirects = 5;
    // Certificate bundle for https; empty uses libcurl's default.
    const char* caFile = nullptr;
};

}  // namespace standin
}  // namespace tmd
