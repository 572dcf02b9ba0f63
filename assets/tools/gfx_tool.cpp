// zarvo_gfx_tool: build step of the menu movie.
//   zarvo_gfx_tool pack   IN.swf OUT.gfx   convert Haxe's SWF into the GFx file
//   zarvo_gfx_tool header IN.gfx OUT.h     write the C++ header that embeds the GFx file
// Outputs are written to a temporary name and renamed, so a failed step leaves no half file,
// and left untouched when already identical, so the build does not recompile what includes them.
#include "gfx_pack.h"
#include "movie_header.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace {

using zarvo::gfx::Bytes;

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const void* data, std::size_t size) {
    {
        std::ifstream old(path, std::ios::binary);
        if (old) {
            Bytes current((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
            if (current.size() == size && std::equal(current.begin(), current.end(), static_cast<const std::uint8_t*>(data)))
                return;
        }
    }
    std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("cannot create " + tmp);
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out.flush()) throw std::runtime_error("cannot write " + tmp);
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) throw std::runtime_error("cannot rename " + tmp + " to " + path);
}

int usage() {
    std::cerr << "usage: zarvo_gfx_tool pack IN.swf OUT.gfx\n"
                 "       zarvo_gfx_tool header IN.gfx OUT.h\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return usage();
    const std::string command = argv[1], in = argv[2], out = argv[3];
    try {
        if (command == "pack") {
            Bytes gfx = zarvo::gfx::pack_menu_movie(read_file(in));
            write_file(out, gfx.data(), gfx.size());
        } else if (command == "header") {
            std::string text = zarvo::gfx::make_movie_header(read_file(in));
            write_file(out, text.data(), text.size());
        } else {
            return usage();
        }
    } catch (const std::exception& e) {
        std::cerr << "zarvo_gfx_tool " << command << ": " << in << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}
