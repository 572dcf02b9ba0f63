// pe_exports <dll>: the post-link step of the module build. Rewrites the
// export directory in place to ordinal base 1 without an empty entry 0.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "export_base.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pe_exports <dll>\n");
        return 2;
    }
    std::vector<std::uint8_t> file;
    {
        std::ifstream in(argv[1], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "pe_exports: cannot open %s\n", argv[1]);
            return 2;
        }
        file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (auto failed = zarvo::pe_exports::rebase_exports_to_one(file)) {
        std::fprintf(stderr, "pe_exports: %s: %s\n", argv[1], failed->c_str());
        return 1;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<char const*>(file.data()), static_cast<std::streamsize>(file.size()));
    if (!out) {
        std::fprintf(stderr, "pe_exports: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
