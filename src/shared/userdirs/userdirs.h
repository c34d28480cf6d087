// The user's own folders.
#pragma once

#include <string>

namespace orvek::userdirs {

// The Downloads folder: $XDG_DOWNLOAD_DIR when it names a folder, else "Downloads" in the home
// folder when that is a folder, else the home folder; "" when the home folder is unknown.
std::string DownloadsDir();

}  // namespace orvek::userdirs
