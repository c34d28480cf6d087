// A folder on a tiny file system of its own, to see what writers do when the disk fills up.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace orvek::test {

// Mounts a tmpfs of the given size on a fresh folder, inside a private mount namespace of
// this test process (an unprivileged user namespace when not root). Where mounting is not
// allowed, Ready() is false and Why() says what stopped it.
class SmallDisk {
  public:
    explicit SmallDisk(std::size_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Ready() const { return why_.empty(); }
    const std::string& Why() const { return why_; }
    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    // Fills the disk with one file, "filler" (made anew each time), until only about keep
    // bytes are left.
    void FillLeaving(std::size_t keep);

  private:
    std::filesystem::path path_;
    std::string why_;
    bool mounted_ = false;
};

}  // namespace orvek::test
