// The game's import cells under Windows: the real functions, as the game's
// loader would have bound them.
#include <windows.h>

#include "game_state.h"

namespace zarvo::sim {

void fill_import_cells(GameImage& image) {
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    for (ImportCell const& cell : kImportCells)
        image.write(cell.offset, reinterpret_cast<std::uint64_t>(GetProcAddress(kernel32, cell.function)));
}

}  // namespace zarvo::sim
