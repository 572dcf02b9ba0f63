/*
 * Checks how names become addresses: a module name gives a base, an export name a function, and a
 * game import name the value of a cell in the game's memory. The first fixture lists FakeImage
 * bases in a FakeLoader, and the lookups read their bytes as they would a mapped DLL. The second
 * maps zeroed memory as the game, points ZARVO_LINK at it and writes cells at fixed offsets. Host,
 * link and game table are process-wide, so each SetUp installs the fake host before a test sets
 * anything.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>

#include "link/link.h"
#include "testing/native_host/fake_host.h"
#include "testing/native_host/fake_loader.h"
#include "testing/native_host/fake_module.h"
#include "win32/game_imports.h"
#include "win32/loaded_modules.h"
#include "win32/system_functions.h"

using namespace zarvo;
using zarvo::testing::FakeExport;
using zarvo::testing::FakeImage;
using zarvo::testing::FakeLoader;

namespace {

class LoadedModules : public ::testing::Test {
protected:
    void SetUp() override { zarvo::testing::FakeHost::install(); }
    FakeLoader loader;
};

TEST_F(LoadedModules, MatchBaseNamesWithAsciiFoldingOnly) {
    loader.add(u"", 0x1000);                 // no name: skipped
    loader.add(u"KERNEL32.DLL", 0);          // no base: skipped
    loader.add(u"Kernel32.dll", 0x2000);
    loader.add(u"kernel32.dll", 0x3000);     // a later duplicate never wins
    loader.add(u"caf\u00E9.dll", 0x4000);
    struct Case {
        StringView name;
        uptr base;
    };
    // The whole base name has to match: "kernel32" is not completed with ".dll", and a full path
    // is not cut down to its last piece.
    Case cases[] = {
        {"kernel32.dll", 0x2000}, {"KERNEL32.DLL", 0x2000}, {"kernel32", 0}, {"C:\\kernel32.dll", 0},
        {"caf\xC3\xA9.dll", 0},   // non-ASCII never matches
        {"CAF\xC3\xA9.DLL", 0},
    };
    for (auto const& c : cases) {
        Optional<uptr> found = find_loaded_module(c.name);
        EXPECT_EQ(found ? *found : 0, c.base) << std::string(c.name.data(), c.name.size());
    }
}

TEST_F(LoadedModules, TheWalkEndsOnAListThatNeverReturnsToItsHead) {
    loader.add(u"a.dll", 0x1000);
    loader.add(u"b.dll", 0x2000);
    loader.make_endless();
    EXPECT_FALSE(find_loaded_module("c.dll").has_value());
    EXPECT_EQ(*find_loaded_module("b.dll"), 0x2000u);
}

TEST_F(LoadedModules, FindExportsByExactName) {
    // Alpha is a prefix of AlphaBeta, so comparing only the shorter length would confuse them. An
    // export with offset 0 counts as missing, and so does one at 0x10000, the first offset past
    // the image.
    FakeImage image({{"Alpha", 0x5000}, {"", 0x5010}, {"AlphaBeta", 0x5020}, {"Zero", 0}, {"BadOrdinal", 0x5030, "", 50},
                     {"Outside", 0x10000}});
    struct Case {
        StringView name;
        uptr rva;
    };
    Case cases[] = {{"Alpha", 0x5000}, {"alpha", 0},     {"AlphaBeta", 0x5020}, {"Alph", 0},
                    {"Zero", 0},       {"BadOrdinal", 0}, {"Missing", 0},     {"Outside", 0}};
    for (auto const& c : cases) {
        Optional<uptr> found = find_export(image.base(), c.name);
        EXPECT_EQ(found ? *found - image.base() : 0, c.rva) << std::string(c.name.data(), c.name.size());
    }
}

TEST_F(LoadedModules, RefuseImagesWithBrokenHeaders) {
    struct Case {
        char const* what;
        size_t offset;
        uint32_t value;
        size_t width;
    };
    // Each case changes one field of the PE32+ headers or the export directory. The two signatures
    // are off by one: 0x5A4E for 0x5A4D and 0x4551 for 0x4550. An export directory takes 40 bytes,
    // so one at 0x10000 - 20 starts inside the image and ends 20 bytes past it.
    Case cases[] = {
        {"no MZ", 0, 0x5A4E, 2},
        {"no PE", FakeImage::kHeaders, 0x00004551, 4},
        {"32-bit image", FakeImage::kOptionalHeader, 0x10B, 2},
        {"no data directories", FakeImage::kOptionalHeader + 108, 0, 4},
        {"no export address", FakeImage::kOptionalHeader + 112, 0, 4},
        {"no export size", FakeImage::kOptionalHeader + 116, 0, 4},
        {"no functions", FakeImage::kExportDirectory + 20, 0, 4},
        {"no names", FakeImage::kExportDirectory + 24, 0, 4},
        {"no ordinal table", FakeImage::kExportDirectory + 36, 0, 4},
        {"headers beyond the first page", 0x3C, 0x2000, 4},
        {"export table beyond the image", FakeImage::kOptionalHeader + 112, 0x10000 - 20, 4},
        {"image smaller than its tables", FakeImage::kOptionalHeader + 56, 0x1010, 4},
        {"name table beyond the image", FakeImage::kExportDirectory + 32, 0xFFFFFFF0, 4},
    };
    for (auto const& c : cases) {
        // A new image per case keeps the changes from adding up, and the lookup before the change
        // shows that the refusal comes from the changed field. Only c.width bytes are copied, so
        // the fields next to a two-byte one stay as they were.
        FakeImage image({{"Alpha", 0x5000}});
        ASSERT_TRUE(find_export(image.base(), "Alpha").has_value());
        std::memcpy(image.bytes().data() + c.offset, &c.value, c.width);
        EXPECT_FALSE(find_export(image.base(), "Alpha").has_value()) << c.what;
    }
}

TEST_F(LoadedModules, FollowForwardersIntoLoadedModulesOnly) {
    FakeImage target({{"Real", 0x6000}, {"Deeper", 0, "target.Real"}});
    // The function name starts after the last dot: "target.DLL.Real" is Real in target.DLL.
    // Splitting at the first dot would ask for a function called DLL.Real.
    FakeImage source({
        {"Plain", 0, "target.Real"},
        {"WithExtension", 0, "target.DLL.Real"},
        {"LowerExtension", 0, "target.dll.Real"},
        {"MixedCase", 0, "target.Dll.Real"},  // ".Dll" is not an extension here: looks for "target.Dll.dll"
        {"ByOrdinal", 0, "target.#12"},
        {"NoModule", 0, ".Real"},
        {"NoFunction", 0, "target."},
        {"NotLoaded", 0, "api-ms-win-core-x.Real"},
        {"TwoLevels", 0, "target.Deeper"},
    });
    loader.add(u"target.dll", target.base());
    // This name equals "target.Dll.dll" once ASCII case is folded, but an entry without a base is
    // skipped, so MixedCase finds nothing.
    loader.add(u"target.DLL.dll", 0);  // present in name only
    struct Case {
        StringView name;
        bool found;
    };
    Case cases[] = {{"Plain", true},     {"WithExtension", true}, {"LowerExtension", true},
                    {"MixedCase", false}, {"ByOrdinal", false},   {"NoModule", false},
                    {"NoFunction", false}, {"NotLoaded", false},  {"TwoLevels", true}};
    for (auto const& c : cases) {
        Optional<uptr> found = find_export(source.base(), c.name);
        // ASSERT, not EXPECT: the next line reads *found, which must not happen on an empty
        // result.
        ASSERT_EQ(found.has_value(), c.found) << std::string(c.name.data(), c.name.size());
        if (c.found) EXPECT_EQ(*found, target.base() + 0x6000);
    }
}

TEST_F(LoadedModules, FollowAtMostFiveForwarders) {
    // m0.F -> m1.F -> ... -> m6.F, where m6.F is real.
    std::vector<std::unique_ptr<FakeImage>> images;
    // The images are held by pointer, so they stay in place while the vector grows and the bases
    // given to the loader stay valid.
    for (int i = 0; i <= 6; ++i) {
        if (i == 6)
            images.push_back(std::make_unique<FakeImage>(std::vector<FakeExport>{{"F", 0x7000}}));
        else
            images.push_back(std::make_unique<FakeImage>(
                std::vector<FakeExport>{{"F", 0, "m" + std::to_string(i + 1) + ".F"}}));
        std::string name = "m" + std::to_string(i) + ".dll";
        loader.add(std::u16string(name.begin(), name.end()), images.back()->base());
    }
    EXPECT_TRUE(find_export(images[1]->base(), "F").has_value());   // five forwarders
    EXPECT_FALSE(find_export(images[0]->base(), "F").has_value());  // six
}

// kernel32 is listed first, yet Shared comes from kernelbase: the module's name sets the order,
// not its place in the list. OnlyHere shows the step on to kernel32 after a miss.
TEST_F(LoadedModules, KernelFunctionsComeFromKernelbaseFirst) {
    FakeImage kernelbase({{"Shared", 0x1100}});
    FakeImage kernel32({{"Shared", 0x2200}, {"OnlyHere", 0x2300}});
    loader.add(u"kernel32.dll", kernel32.base());
    loader.add(u"KernelBase.dll", kernelbase.base());
    EXPECT_EQ(*find_kernel_function("Shared"), kernelbase.base() + 0x1100);
    EXPECT_EQ(*find_kernel_function("OnlyHere"), kernel32.base() + 0x2300);
}

u32 ZARVO_WINAPI fake_process_id() { return 77; }

TEST_F(LoadedModules, AFakeModulesExportsRunTheirFakes) {
    zarvo::testing::FakeModule kernel32({{"GetCurrentProcessId", reinterpret_cast<void const*>(fake_process_id)}});
    loader.add(u"kernel32.dll", kernel32.base());
    Optional<uptr> found = find_kernel_function("GetCurrentProcessId");
    ASSERT_TRUE(found.has_value());
    // FakeModule exports code that can be called, unlike the bare offsets of FakeImage. The cast
    // must name the same calling convention as fake_process_id.
    EXPECT_EQ(reinterpret_cast<u32(ZARVO_WINAPI*)()>(*found)(), 77u);
}

// The offset goes up before each use, so the nth name gets 0x4000 + n * 0x10: the first 0x4010,
// the seventh 0x4070.
std::vector<FakeExport> exports_named(std::initializer_list<char const*> names) {
    std::vector<FakeExport> out;
    uint32_t rva = 0x4000;
    for (char const* n : names) out.push_back({n, rva += 0x10});
    return out;
}

TEST_F(LoadedModules, TheSystemTableIsAllOrNothingAndFinal) {
    FakeImage kernel32(exports_named({"VirtualAlloc", "VirtualFree", "VirtualProtect", "FlushInstructionCache",
                                      "GetCurrentProcess", "GetCurrentProcessId", "GetEnvironmentVariableW"}));
    loader.add(u"kernel32.dll", kernel32.base());
    // user32 is not loaded: the table fails, and stays failed once it is.
    EXPECT_EQ(system_functions(), nullptr);
    FakeImage user32(exports_named({"GetAsyncKeyState", "GetForegroundWindow", "GetWindowThreadProcessId",
                                    "GetWindowLongPtrW", "SetWindowLongPtrW", "CallWindowProcW"}));
    loader.add(u"user32.dll", user32.base());
    // All thirteen functions could be found now, yet the failure is kept. The first call therefore
    // has to come after both modules are loaded.
    EXPECT_EQ(system_functions(), nullptr);
}

TEST_F(LoadedModules, TheSystemTableHoldsEachFunctionInItsSlot) {
    FakeImage kernel32(exports_named({"VirtualAlloc", "VirtualFree", "VirtualProtect", "FlushInstructionCache",
                                      "GetCurrentProcess", "GetCurrentProcessId", "GetEnvironmentVariableW"}));
    FakeImage user32(exports_named({"GetAsyncKeyState", "GetForegroundWindow", "GetWindowThreadProcessId",
                                    "GetWindowLongPtrW", "SetWindowLongPtrW", "CallWindowProcW"}));
    loader.add(u"kernel32.dll", kernel32.base());
    loader.add(u"user32.dll", user32.base());
    SystemFunctions const* table = system_functions();
    ASSERT_NE(table, nullptr);
    // The first and last name of each module are checked, so a shifted slot shows: 0x4070 is the
    // seventh kernel32 name, 0x4060 the sixth user32 name.
    EXPECT_EQ(reinterpret_cast<uptr>(table->virtual_alloc), kernel32.base() + 0x4010);
    EXPECT_EQ(reinterpret_cast<uptr>(table->get_environment_variable), kernel32.base() + 0x4070);
    EXPECT_EQ(reinterpret_cast<uptr>(table->get_async_key_state), user32.base() + 0x4010);
    EXPECT_EQ(reinterpret_cast<uptr>(table->call_window_proc), user32.base() + 0x4060);
    EXPECT_EQ(system_functions(), table);
}

// A game image large enough for the built-in import offsets.
class GameImports : public ::testing::Test {
protected:
    // The highest cell used here, 0x6793D88, ends below this size. Anonymous memory takes up only
    // the pages touched, and the rest reads as 0, which is how an unset cell looks.
    static constexpr size_t kSize = 0x6800000;
    void SetUp() override {
        zarvo::testing::FakeHost::install();
        game = static_cast<uint8_t*>(mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
        ASSERT_NE(game, MAP_FAILED);
        ZARVO_LINK.game_base = reinterpret_cast<u64>(game);
        mark_link_active();
    }
    void TearDown() override { munmap(game, kSize); }
    void set_cell(u32 offset, uptr value) { std::memcpy(game + offset, &value, 8); }
    uint8_t* game = nullptr;
};

TEST_F(GameImports, UseTheBuiltInCellsOnlyOnTheKnownBuild) {
    set_cell(0x67938F8, 0xC0FFEE);  // CreateDirectoryW
    set_cell(0x6793D88, 0xBEEF);    // MoveFileExW
    ZARVO_LINK.game_timestamp = 0x6AF783D4;
    EXPECT_EQ(*game_import("CreateDirectoryW"), 0xC0FFEEu);
    EXPECT_EQ(*game_import("MoveFileExW"), 0xBEEFu);
    EXPECT_FALSE(game_import("DeleteFileW").has_value());       // its cell holds 0
    EXPECT_FALSE(game_import("createdirectoryw").has_value());  // names are exact
    EXPECT_FALSE(game_import("CreateFileW").has_value());       // not one of the twelve
    ZARVO_LINK.game_timestamp = 0x6AF783D5;
    EXPECT_FALSE(game_import("CreateDirectoryW").has_value());
    // The known timestamp is put back, so the miss below comes from the missing base.
    ZARVO_LINK.game_timestamp = 0x6AF783D4;
    ZARVO_LINK.game_base = 0;  // no base, no cells: never a read at a bare offset
    EXPECT_FALSE(game_import("CreateDirectoryW").has_value());
}

TEST_F(GameImports, AnAcceptedGameTableReplacesTheBuiltInOffsets) {
    // Static, because ZARVO_GAME_TABLE still holds its address after the test ends and an accepted
    // table is used in place, not copied.
    static GameTable table{};
    table.magic = kGameTableMagic;
    table.version = 1;
    table.import_offsets[0] = 0x100;  // GetFileAttributesW
    set_cell(0x100, 0xF00D);
    // An accepted table replaces the built-in offsets as a whole. Its 0 entry for this name is a
    // miss and does not fall back to this cell, although the cell is filled.
    set_cell(0x67938F8, 0xC0FFEE);  // the built-in CreateDirectoryW cell
    ZARVO_LINK.game_timestamp = 0x6AF783D4;
    ZARVO_GAME_TABLE = &table;
    refresh_game_table();
    EXPECT_EQ(*game_import("GetFileAttributesW"), 0xF00Du);
    EXPECT_FALSE(game_import("CreateDirectoryW").has_value());  // its entry is 0
    EXPECT_FALSE(game_import("FindClose2").has_value());
}

TEST_F(GameImports, AWrongTableIsIgnoredAndAnAcceptedOneKept) {
    static GameTable good{}, bad_magic{}, bad_version{};
    good.magic = kGameTableMagic;
    good.version = 1;
    bad_magic = good;
    bad_magic.magic ^= 1;
    bad_version = good;
    bad_version.version = 2;
    for (GameTable const* offered : {&bad_magic, &bad_version}) {
        ZARVO_GAME_TABLE = offered;
        refresh_game_table();
        EXPECT_EQ(game_table(), nullptr);
    }
    ZARVO_GAME_TABLE = &good;
    refresh_game_table();
    // Neither a bad table nor a null pointer clears the accepted one: a refresh changes the
    // current table only when it accepts what is offered.
    ZARVO_GAME_TABLE = &bad_magic;
    refresh_game_table();
    ZARVO_GAME_TABLE = nullptr;
    refresh_game_table();
    EXPECT_EQ(game_table(), &good);
}

TEST_F(GameImports, ALazyCellLooksUpOnceAndNeverRetriesAMiss) {
    ZARVO_LINK.game_timestamp = 0x6AF783D4;
    // The first get settles a cell for good, whether it found something or not. The hit below
    // needs a second import, since this one has settled on its miss.
    LazyGameImport& cell = game_imports::delete_file();
    EXPECT_EQ(cell.get(), 0u);
    set_cell(0x6793908, 0xDE1E7E);  // appears later: still missing
    EXPECT_EQ(cell.get(), 0u);
    set_cell(0x6793950, 0xA77);
    EXPECT_EQ(game_imports::get_file_attributes().get(), 0xA77u);
    set_cell(0x6793950, 0xB00);
    EXPECT_EQ(game_imports::get_file_attributes().get(), 0xA77u);
}

TEST_F(GameImports, NothingWhileTheLinkIsNotReady) {
    ZARVO_LINK.game_timestamp = 0x6AF783D4;
    set_cell(0x67938F8, 0xC0FFEE);
    // game_import itself keeps no miss: the same name is found once ready is set again, unlike the
    // lazy cells above.
    ZARVO_LINK.ready = 0;
    EXPECT_FALSE(game_import("CreateDirectoryW").has_value());
    ZARVO_LINK.ready = 1;
    EXPECT_TRUE(game_import("CreateDirectoryW").has_value());
}

}  // namespace
