// pe_check <dll>: checks the built module file against the rules a host
// relies on when it maps the module by hand. One line per broken rule.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "zarvo_dll_rules.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pe_check <dll>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "pe_check: cannot open %s\n", argv[1]);
        return 2;
    }
    std::vector<std::uint8_t> const file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

    zarvo::pe_check::Report const report = zarvo::pe_check::check_zarvo_dll(file);
    for (std::string const& failure : report.failures) std::fprintf(stderr, "pe_check: %s: %s\n", argv[1], failure.c_str());
    if (!report.failures.empty()) return 1;
    std::printf("pe_check: ok %zu exports, %zu bytes\n", report.export_count, file.size());
    return 0;
}
