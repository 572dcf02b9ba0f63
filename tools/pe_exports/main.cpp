// pe_exports <dll>: the post-link step of the module build. Rewrites the
// export directory in place to ordinal base 1 without an empty entry 0.
// pe_exports --check-objects <objects...>: run just before the link, refuses
// objects with code that only an entry routine would run (startup_code.h).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "export_base.h"
#include "startup_code.h"

namespace {

std::optional<std::vector<std::uint8_t>> read_file(char const* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string file_name(std::string const& path) {
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int check_objects(int count, char** paths) {
    int faults = 0;
    for (int i = 0; i < count; ++i) {
        std::optional<std::vector<std::uint8_t>> bytes = read_file(paths[i]);
        if (!bytes) {
            std::fprintf(stderr, "pe_exports: cannot open %s\n", paths[i]);
            return 2;
        }
        for (auto const& fault : zarvo::pe_exports::startup_faults(file_name(paths[i]), *bytes)) {
            std::fprintf(stderr, "pe_exports: %s: %s\n", fault.object.c_str(), fault.what.c_str());
            ++faults;
        }
    }
    if (faults == 0) return 0;
    std::fprintf(stderr,
                 "pe_exports: a Zarvo module has no entry routine, so nothing runs constructors, destructors or "
                 "thread-local set-up: such a global would stay zero. Make it constexpr or constinit, or build the "
                 "value in define_mod and keep it in the mod's state (a RefPtr the callbacks share).\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--check-objects") == 0) return check_objects(argc - 2, argv + 2);
    if (argc != 2) {
        std::fprintf(stderr, "usage: pe_exports <dll> | pe_exports --check-objects <objects...>\n");
        return 2;
    }
    std::vector<std::uint8_t> file;
    if (std::optional<std::vector<std::uint8_t>> bytes = read_file(argv[1])) {
        file = std::move(*bytes);
    } else {
        std::fprintf(stderr, "pe_exports: cannot open %s\n", argv[1]);
        return 2;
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
