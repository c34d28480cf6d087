// Build-time tool: packs folder trees into one resource blob.
// Usage: orvek-pack OUT NAME=DIR [NAME=DIR ...]
#include <cstdio>
#include <string>
#include <vector>

#include "shared/fs/fs.h"
#include "shared/resources/resources.h"

// Exits with 2 for bad arguments and 1 when packing or writing fails. Every argument is parsed
// before packing starts, and the output is written only once the whole blob exists.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: orvek-pack OUT NAME=DIR...\n");
        return 2;
    }
    std::vector<std::pair<std::string, std::filesystem::path>> trees;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        // Splits at the first '=', so a=b=c gives the name a and the folder b=c.
        auto eq = arg.find('=');
        if (eq == std::string::npos) {
            std::fprintf(stderr, "orvek-pack: expected NAME=DIR, got %s\n", argv[i]);
            return 2;
        }
        trees.emplace_back(arg.substr(0, eq), arg.substr(eq + 1));
    }
    auto blob = orvek::resources::Pack(trees);
    if (!blob) {
        std::fprintf(stderr, "orvek-pack: %s\n", blob.error().what());
        return 1;
    }
    if (auto st = orvek::fs::WriteFileAtomic(argv[1], *blob); !st) {
        std::fprintf(stderr, "orvek-pack: %s\n", st.error().what());
        return 1;
    }
    return 0;
}
