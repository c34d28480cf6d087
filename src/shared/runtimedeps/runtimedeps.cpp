#include "shared/runtimedeps/runtimedeps.h"

#include "shared/fs/fs.h"
#include "shared/strings/strings.h"

namespace orvek::runtimedeps {

UnpackResult UnpackTree(const resources::Tree& tree, std::string_view root,
                        const std::filesystem::path& dest, std::string_view version) {
    UnpackResult r;
    const auto stamp = dest / ".stamp";
    if (auto cur = fs::ReadFile(stamp); cur && strings::Trim(*cur) == version) return r;

    for (const auto& e : tree.Walk(root)) {
        auto target = dest / e.path;
        if (e.isDir) {
            if (auto st = fs::MakeDirs(target); !st) {
                r.status = st;
                return r;
            }
            continue;
        }
        if (auto st = fs::MakeDirs(target.parent_path()); !st) {
            r.status = st;
            return r;
        }
        // Written beside and renamed: a running copy of an old engine file keeps working.
        if (auto st = fs::WriteFileAtomic(target, e.data, 0755); !st) {
            r.status = st;
            return r;
        }
        ++r.written;
    }
    r.status = fs::WriteFileAtomic(stamp, version, 0644);
    return r;
}

}  // namespace orvek::runtimedeps
