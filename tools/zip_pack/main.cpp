// zip_pack <out.zip> <list> <unix seconds>: packs the entries the list names,
// in its order. Each line of the list is "<name in the archive>\t<file>", or
// a folder name ending in '/' alone.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "zip_writer.h"

// Reads every listed file into memory before the output is opened, so a bad list or an unreadable
// file leaves an existing archive alone. Returns 2 for wrong usage and 1 for a failed read or
// write.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: zip_pack <out.zip> <list> <unix seconds>\n";
        return 2;
    }
    std::ifstream list(argv[2]);
    if (!list) {
        std::cerr << "zip_pack: can't read " << argv[2] << "\n";
        return 1;
    }
    std::vector<zarvo::dist::ZipEntry> entries;
    std::string line;
    while (std::getline(list, line)) {
        if (line.empty()) continue;
        auto tab = line.find('\t');
        zarvo::dist::ZipEntry entry;
        // Without a tab, find gives npos and substr takes the whole line as the name. With one,
        // everything after the first tab is the path, further tabs included.
        entry.name = line.substr(0, tab);
        if (tab != std::string::npos) {
            std::string path = line.substr(tab + 1);
            std::ifstream in(path, std::ios::binary);
            if (!in) {
                std::cerr << "zip_pack: can't read " << path << "\n";
                return 1;
            }
            entry.bytes.assign(std::istreambuf_iterator<char>(in), {});
        } else if (entry.name.back() != '/') {
            std::cerr << "zip_pack: " << entry.name << " names no file\n";
            return 1;
        }
        entries.push_back(std::move(entry));
    }
    // Text that isn't a number parses as 0, which build_zip clamps to the start of 1980.
    auto bytes = zarvo::dist::build_zip(entries, std::strtoll(argv[3], nullptr, 10));
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<char const*>(bytes.data()), std::streamsize(bytes.size()));
    // A failed open ends up here too, since it already leaves the stream in a failed state.
    if (!out) {
        std::cerr << "zip_pack: can't write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
