/*
 * Copies one embedded folder tree to disk entry by entry and closes with a stamp file that marks
 * the copy as complete. A run that fails midway leaves no matching stamp, so the next call starts
 * over and writes every file again.
 */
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
        auto target = dest / e.Path;
        if (e.IsDir) {
            if (auto st = fs::MakeDirs(target); !st) {
                r.Outcome = st;
                return r;
            }
            continue;
        }
        // The walk leaves out root itself, so a top-level file may be the first entry to need
        // dest.
        if (auto st = fs::MakeDirs(target.parent_path()); !st) {
            r.Outcome = st;
            return r;
        }
        // Written beside and renamed: a running copy of an old engine file keeps working.
        if (auto st = fs::WriteFileAtomic(target, e.Data, 0755); !st) {
            r.Outcome = st;
            return r;
        }
        ++r.Written;
    }
    r.Outcome = fs::WriteFileAtomic(stamp, version, 0644);
    return r;
}

}  // namespace orvek::runtimedeps
