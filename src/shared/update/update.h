// Client of the update service: asks whether a newer version of the program exists.
#pragma once

#include <string>

#include "shared/error/error.h"

namespace orvek::update {

struct UpdateInfo {
    bool Newer = false;
    std::string LatestVersion;
    std::string Changelog;
    std::string DownloadURL;
};

// Where the update service lives. HTTPS, so the answer cannot be forged on the way.
inline constexpr const char* kServiceURL = "https://updates.orvek-toolkit.app";

inline constexpr long kTimeoutSeconds = 15;
inline constexpr size_t kMaxBodyBytes = 1 << 20;

class Client {
  public:
    Client(std::string baseURL, std::string product, std::string version)
        : baseURL_(std::move(baseURL)),
          product_(std::move(product)),
          version_(std::move(version)) {}

    // GET base + "/api/v1/update/check?product=...&version=...".
    Result<UpdateInfo> Check() const;

  private:
    std::string baseURL_, product_, version_;
};

}  // namespace orvek::update
