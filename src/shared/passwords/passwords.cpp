/*
 * Holds passwords in one list for the whole process, guarded by mu; paths are turned into keys
 * before the lock is taken, so file system work does not hold up other threads.
 */
#include "shared/passwords/passwords.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <utility>

namespace orvek::passwords {
namespace {

struct Entry {
    std::string Key;
    std::string Password;
};

std::mutex mu;
// Newest last; a handful at most in one run.
std::vector<Entry> entries;

std::string KeyOf(const std::string& path) {
    std::error_code ec;
    // weakly_canonical also accepts a path whose last parts do not exist; on an error the path
    // serves as its own key.
    auto canonical = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : canonical.string();
}

}  // namespace

void Remember(const std::string& path, std::string password) {
    std::string key = KeyOf(path);
    std::lock_guard lock(mu);
    // Removing the old entry first leaves one per key and moves a changed password to the newest
    // place.
    std::erase_if(entries, [&](const Entry& e) { return e.Key == key; });
    entries.push_back({std::move(key), std::move(password)});
}

std::vector<std::string> Candidates(const std::string& path) {
    std::string key = KeyOf(path);
    std::lock_guard lock(mu);
    std::vector<std::string> out;
    out.reserve(entries.size());
    for (const auto& e : entries) {
        if (e.Key == key) out.push_back(e.Password);
    }
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        // A password already in the list is skipped, so the caller does not try it twice.
        if (it->Key != key && std::ranges::find(out, it->Password) == out.end()) {
            out.push_back(it->Password);
        }
    }
    return out;
}

void ForgetAll() {
    std::lock_guard lock(mu);
    entries.clear();
}

}  // namespace orvek::passwords
