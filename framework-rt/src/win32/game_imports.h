// Windows functions taken from the game's own import cells: offsets from the
// host's game table, or built in for the one known game build.
#pragma once

#include "support/optional.h"
#include "support/string_view.h"

namespace zarvo {

inline constexpr u32 kKnownGameBuild = 0x6AF783D4;

// The function's address from the game's import cell, or nothing.
Optional<uptr> game_import(StringView function);

// A process-wide word caching one lazy lookup: 0 not looked up yet, 1 looked
// up and missing, else the address. A miss is never retried.
class LazyGameImport {
public:
    explicit constexpr LazyGameImport(StringView function) : function_(function) {}
    uptr get();
    template <typename Fn>
    Fn as() {
        return reinterpret_cast<Fn>(get());
    }

private:
    StringView function_;
    uptr cached_ = 0;
};

// The framework's lazily looked-up imports.
namespace game_imports {
LazyGameImport& get_file_attributes();
LazyGameImport& create_directory();
LazyGameImport& delete_file();
LazyGameImport& move_file_ex();
LazyGameImport& virtual_alloc();
LazyGameImport& virtual_query_ex();
LazyGameImport& get_current_process();
}  // namespace game_imports

// Looks up the imports the file operations use, so that a thread writing
// files later reads only the cached words, never the game's cells.
void resolve_file_imports();

}  // namespace zarvo
