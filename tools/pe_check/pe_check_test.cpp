// Proves that the checker catches each way the module file can go wrong: a
// small but complete PE32+ DLL is written in memory, then broken one way at a
// time. The real module is checked too when ZARVO_DLL names it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "export_base.h"
#include "link/host_link.h"
#include "pe_image.h"
#include "zarvo_dll_rules.h"

namespace {

using zarvo::pe::u16;
using zarvo::pe::u32;
using zarvo::pe::u64;
using zarvo::pe::u8;
using Bytes = std::vector<u8>;

// Raw data in the file is padded to 0x200 and section addresses to 0x1000, so the two drift apart:
// .data of the valid DLL sits at file offset 0x600 but at rva 0x2000.
constexpr u32 kFileAlignment = 0x200;
constexpr u32 kSectionAlignment = 0x1000;
constexpr u32 kHeadersSize = 0x400;
constexpr u64 kImageBase = 0x180000000;
constexpr u32 kNtOffset = 0x40;
constexpr u32 kOptionalOffset = kNtOffset + 4 + 20;
// 240 is the size of a PE32+ optional header: 112 fixed bytes plus 16 directories of 8. build()
// writes the same 240 into the file header; if the two disagree, a reader looks for the section
// table in the wrong place.
constexpr u32 kSectionTableOffset = kOptionalOffset + 240;
constexpr u32 kTextRva = 0x1000;
constexpr u32 kDataRva = 0x2000;
// The expected failure lines in mutations() spell this size out as 4328 and give field offsets
// such as 0x88, so a change to HostLink's layout means changing them too.
constexpr u32 kLinkSize = sizeof(zarvo::HostLink);

constexpr u32 kCode = zarvo::pe::kSectionExecute | zarvo::pe::kSectionRead | 0x20;
constexpr u32 kData = zarvo::pe::kSectionRead | zarvo::pe::kSectionWrite | 0x40;
constexpr u32 kReadOnly = zarvo::pe::kSectionRead | 0x40;

// Rounds up to the next multiple and leaves an exact multiple, or 0, alone: 0x30F0 with alignment
// 0x1000 gives 0x4000. The sum value + alignment - 1 must fit in 32 bits.
u32 align_up(u32 value, u32 alignment) { return (value + alignment - 1) / alignment * alignment; }

// Little-endian, as PE fields are. The three put functions overwrite and never grow the buffer:
// at() throws when a byte lies outside it, so a wrong offset stops the test.
void put16(Bytes& b, std::size_t at, u16 v) {
    for (int i = 0; i < 2; ++i) b.at(at + i) = static_cast<u8>(v >> (8 * i));
}
void put32(Bytes& b, std::size_t at, u32 v) {
    for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<u8>(v >> (8 * i));
}
void put64(Bytes& b, std::size_t at, u64 v) {
    for (int i = 0; i < 8; ++i) b.at(at + i) = static_cast<u8>(v >> (8 * i));
}

// Selects the address that export_section() writes: the next 16-byte slot of .text, a place in
// .data, or the forwarder text inside the export section itself.
enum class Target { Code, Link, GameTable, Forwarder };

struct TestExport {
    std::string name;
    Target target = Target::Code;
    std::string forwarder = {};
};

// What a module file holds, as the few facts the checker looks at.
struct TestDll {
    std::vector<TestExport> exports;
    u16 machine = zarvo::pe::kMachineAmd64;
    u16 characteristics = zarvo::pe::kFileDll | zarvo::pe::kFileExecutable | 0x0020;
    u32 entry_point = 0;
    u32 data_characteristics = kData;
    // Placement of the two data exports inside .data. The link's tail lies past
    // the section's raw data, so the reader's zero fill is always exercised.
    u32 game_table_at = 0;
    u32 link_at = 8;
    // Unset means that .data reaches to the end of its last export. A smaller value cuts the
    // section short without moving .edata, since build() places that by the full extent.
    std::optional<u32> data_virtual_size;
    // Written to the file without padding, so it has to be a multiple of 0x200. With link_at 8,
    // link bytes from offset 0x1F8 on fall past it and are dropped: a fault put there would not
    // reach the checker.
    u32 data_raw_size = 0x200;
    u64 game_table_value = 0;
    Bytes link = default_link();
    std::vector<std::pair<zarvo::pe::Directory, zarvo::pe::DataDirectory>> directories;
    // The export table as our linker writes it: ordinal base 0, entry 0 empty.
    bool base_zero_with_hole = false;

    // Zero everywhere except in the two fields that check_link_record() compares, which is the
    // state it accepts. Magic takes bytes 0 to 7, version bytes 8 to 11.
    static Bytes default_link() {
        Bytes link(kLinkSize, 0);
        put64(link, 0, zarvo::kLinkMagic);
        put32(link, 8, zarvo::kLinkVersion);
        return link;
    }

    // Takes the function names from the checker's own list, so a new expected function needs no
    // edit here, though the count of 12 in the tests does. The names keep their order:
    // RenamedExport counts on __CxxFrameHandler3 being the last.
    static TestDll valid() {
        TestDll dll;
        dll.exports.push_back({"ZARVO_LINK", Target::Link});
        dll.exports.push_back({"ZARVO_GAME_TABLE", Target::GameTable});
        for (std::string_view name : zarvo::pe_check::expected_function_exports())
            dll.exports.push_back({std::string(name)});
        return dll;
    }
};

// The finished file plus the file offsets where the raw data of .edata and .data begin, for edits
// that patch bytes afterwards. The export directory is the first thing in .edata, so its field
// offsets can be added directly.
struct Built {
    Bytes bytes;
    u32 export_directory_offset = 0;
    u32 data_raw_offset = 0;
};

// Lays out the 40-byte directory, address table, name table, ordinal table and strings in that
// order. For 12 exports they start at 0, 40, 88, 136 and 160; with the hole the last three move to
// 92, 140 and 164. Offsets count from the section start, and rva is added only when an address is
// written.
Bytes export_section(TestDll const& dll, u32 rva) {
    std::vector<TestExport> sorted = dll.exports;
    // The loader finds names by binary search, so the name table must be in byte order. Upper case
    // sorts first: ZARVO_GAME_TABLE becomes name 0 and ZARVO_LINK name 1.
    std::sort(sorted.begin(), sorted.end(), [](auto const& a, auto const& b) { return a.name < b.name; });
    u32 const n = static_cast<u32>(sorted.size());
    u32 const hole = dll.base_zero_with_hole ? 1 : 0;
    u32 const functions = 40, names = functions + 4 * (n + hole), ordinals = names + 4 * n;
    Bytes strings;
    auto add_string = [&](std::string const& text) {
        // The strings go into the output right after the ordinal table, which takes 2 * n bytes,
        // so their offsets are known before the output exists.
        u32 const at = ordinals + 2 * n + static_cast<u32>(strings.size());
        strings.insert(strings.end(), text.begin(), text.end());
        strings.push_back(0);
        return at;
    };
    u32 const dll_name = add_string("zarvo_velmora.dll");
    std::vector<u32> name_at, forwarder_at;
    for (TestExport const& entry : sorted) name_at.push_back(add_string(entry.name));
    for (TestExport const& entry : sorted) forwarder_at.push_back(entry.target == Target::Forwarder ? add_string(entry.forwarder) : 0);

    Bytes out(ordinals + 2 * n, 0);
    out.insert(out.end(), strings.begin(), strings.end());
    put32(out, 12, rva + dll_name);
    // Base 1 without the hole, base 0 with it. An export keeps its ordinal either way: entry i
    // with base 1 and entry i + 1 with base 0 both have ordinal i + 1.
    put32(out, 16, 1 - hole);  // ordinal base
    put32(out, 20, n + hole);
    put32(out, 24, n);
    put32(out, 28, rva + functions);
    put32(out, 32, rva + names);
    put32(out, 36, rva + ordinals);
    u32 code_index = 0;
    for (u32 i = 0; i < n; ++i) {
        u32 target = 0;
        switch (sorted[i].target) {
            case Target::Code: target = kTextRva + 16 * code_index++; break;
            case Target::Link: target = kDataRva + dll.link_at; break;
            case Target::GameTable: target = kDataRva + dll.game_table_at; break;
            // An address inside the export directory's own range is what marks a forwarder in a PE
            // file. build() makes that range cover the whole section, strings included.
            case Target::Forwarder: target = rva + forwarder_at[i]; break;
        }
        put32(out, functions + 4 * (i + hole), target);
        put32(out, names + 4 * i, rva + name_at[i]);
        put16(out, ordinals + 2 * i, static_cast<u16>(i + hole));
    }
    return out;
}

// Headers, then .text (one ret per code export), .data (the two data
// exports) and .edata, laid out the way lld-link lays out a small DLL.
Built build(TestDll const& dll) {
    u32 const code_count = static_cast<u32>(
        std::count_if(dll.exports.begin(), dll.exports.end(), [](auto const& e) { return e.target == Target::Code; }));
    u32 const text_size = std::max(16u, 16 * code_count);
    u32 const data_extent = std::max(dll.game_table_at + 8, dll.link_at + kLinkSize);
    u32 const data_size = dll.data_virtual_size.value_or(data_extent);
    u32 const export_rva = align_up(kDataRva + data_extent, kSectionAlignment);
    Bytes const exports = export_section(dll, export_rva);

    Bytes text(align_up(text_size, kFileAlignment), 0xCC);
    for (u32 i = 0; i < code_count; ++i) text[16 * i] = 0xC3;
    Bytes data(dll.data_raw_size, 0);
    // Holds .data in full, of which only the first data_raw_size bytes go to the file. The table
    // value is written after the link, so where LinkOverlapsNextExport puts the table inside the
    // link, eight zero bytes win and no further rule breaks.
    Bytes image_data(std::max(data_extent, dll.data_raw_size), 0);
    std::copy(dll.link.begin(), dll.link.end(), image_data.begin() + dll.link_at);
    put64(image_data, dll.game_table_at, dll.game_table_value);
    std::copy_n(image_data.begin(), data.size(), data.begin());
    Bytes edata = exports;
    edata.resize(align_up(static_cast<u32>(exports.size()), kFileAlignment), 0);

    struct TestSection {
        char const* name;
        u32 rva, virtual_size, characteristics;
        Bytes const* raw;
    };
    TestSection const sections[] = {
        {".text", kTextRva, text_size, kCode, &text},
        {".data", kDataRva, data_size, dll.data_characteristics, &data},
        {".edata", export_rva, static_cast<u32>(exports.size()), kReadOnly, &edata},
    };

    Built built;
    Bytes& b = built.bytes;
    b.assign(kHeadersSize, 0);
    put16(b, 0, 0x5A4D);
    put32(b, 0x3C, kNtOffset);
    put32(b, kNtOffset, 0x00004550);
    put16(b, kNtOffset + 4, dll.machine);
    put16(b, kNtOffset + 6, 3);
    put16(b, kNtOffset + 20, 240);
    put16(b, kNtOffset + 22, dll.characteristics);
    put16(b, kOptionalOffset, zarvo::pe::kOptionalMagicPe32Plus);
    put32(b, kOptionalOffset + 16, dll.entry_point);
    put64(b, kOptionalOffset + 24, kImageBase);
    put32(b, kOptionalOffset + 32, kSectionAlignment);
    put32(b, kOptionalOffset + 36, kFileAlignment);
    put32(b, kOptionalOffset + 56, align_up(export_rva + static_cast<u32>(exports.size()), kSectionAlignment));
    put32(b, kOptionalOffset + 60, kHeadersSize);
    put16(b, kOptionalOffset + 68, 3);  // console subsystem, as lld-link writes for a DLL
    put32(b, kOptionalOffset + 108, zarvo::pe::kDirectoryCount);
    auto set_directory = [&](zarvo::pe::Directory which, zarvo::pe::DataDirectory value) {
        u32 const at = kOptionalOffset + 112 + 8 * static_cast<u32>(which);
        put32(b, at, value.rva);
        put32(b, at + 4, value.size);
    };
    set_directory(zarvo::pe::Directory::Export, {export_rva, static_cast<u32>(exports.size())});
    for (auto const& [which, value] : dll.directories) set_directory(which, value);

    // Raw data is appended in table order, and each block being a multiple of 0x200 keeps b.size()
    // an aligned offset: 0x400 for .text, 0x600 for .data, 0x800 for .edata.
    for (std::size_t i = 0; i < std::size(sections); ++i) {
        TestSection const& s = sections[i];
        u32 const header = kSectionTableOffset + 40 * static_cast<u32>(i);
        // The name field has 8 bytes and needs no terminator; the buffer is already zero, which
        // pads shorter names. A longer name would run into the virtual size.
        std::memcpy(b.data() + header, s.name, std::strlen(s.name));
        u32 const raw_offset = static_cast<u32>(b.size());
        put32(b, header + 8, s.virtual_size);
        put32(b, header + 12, s.rva);
        put32(b, header + 16, static_cast<u32>(s.raw->size()));
        put32(b, header + 20, raw_offset);
        put32(b, header + 36, s.characteristics);
        if (s.raw == &data) built.data_raw_offset = raw_offset;
        if (s.raw == &edata) built.export_directory_offset = raw_offset;
        b.insert(b.end(), s.raw->begin(), s.raw->end());
    }
    return built;
}

u32 section_header(u32 index) { return kSectionTableOffset + 40 * index; }

// One fault and what the checker must say about it. edit_model changes the DLL before build(), so
// the layout follows the change; edit_bytes patches the finished file, leaving the rest of it as
// it was.
struct Mutation {
    char const* name;
    std::function<void(TestDll&)> edit_model;  // either may be empty
    std::function<void(Built&)> edit_bytes;
    std::vector<std::string> expected;  // a substring of each failure line, in order
};

// gtest finds this through the argument's namespace, so it must stay in the one that holds
// Mutation. Without it a failing case would be printed as raw bytes.
void PrintTo(Mutation const& mutation, std::ostream* out) { *out << mutation.name; }

// LinkServiceCellSet writes 0x180001008, whose bytes 08 10 00 80 01 00 00 00 hold 4 non-zero ones.
// TruncatedFile keeps 0x10 bytes of .edata, so the file ends at 0x810 while the section header
// still promises data up to 0xa00. SectionPastEndOfFile makes .data begin where the file ends, at
// 0xa00.
std::vector<Mutation> mutations() {
    using zarvo::pe::Directory;
    // The lambdas that use this capture it by value, since they run after mutations() has
    // returned.
    auto erase = [](TestDll& dll, std::string const& name) {
        std::erase_if(dll.exports, [&](auto const& e) { return e.name == name; });
    };
    return {
        {"EntryPoint", [](TestDll& d) { d.entry_point = kTextRva; }, {}, {"entry point is 0x1000, expected 0"}},
        {"ImportDirectory", [](TestDll& d) { d.directories.push_back({Directory::Import, {0x4000, 40}}); }, {},
         {"import directory present (rva 0x4000, size 0x28)"}},
        {"DelayImportDirectory", [](TestDll& d) { d.directories.push_back({Directory::DelayImport, {0x4000, 32}}); }, {},
         {"delay-import directory present"}},
        {"ImportAddressTable", [](TestDll& d) { d.directories.push_back({Directory::ImportAddressTable, {0x4000, 16}}); },
         {}, {"import address table directory present"}},
        {"TlsDirectory", [](TestDll& d) { d.directories.push_back({Directory::Tls, {0x4000, 40}}); }, {},
         {"TLS directory"}},
        {"MissingExport", [=](TestDll& d) { erase(d, "zarvo_unload"); }, {}, {"missing exports: zarvo_unload"}},
        {"MissingDataExport", [=](TestDll& d) { erase(d, "ZARVO_LINK"); }, {}, {"missing exports: ZARVO_LINK"}},
        {"ExtraExport", [](TestDll& d) { d.exports.push_back({"zarvo_debug"}); }, {}, {"unexpected exports: zarvo_debug"}},
        {"RenamedExport", [](TestDll& d) { d.exports.back().name = "CxxFrameHandler3"; }, {},
         {"missing exports: __CxxFrameHandler3", "unexpected exports: CxxFrameHandler3"}},
        {"LoaderForwarder",
         [=](TestDll& d) {
             // Removed first, or memcpy would be exported twice and add a "named twice" failure.
             erase(d, "memcpy");
             d.exports.push_back({"memcpy", Target::Forwarder, "msvcrt.memcpy"});
         },
         {}, {"export memcpy is a loader forwarder to 'msvcrt.memcpy'"}},
        {"LinkMagic", [](TestDll& d) { d.link[7] = '2'; }, {}, {"ZARVO_LINK magic is \"ZRVOLNK2\", expected \"ZRVOLNK1\""}},
        {"LinkVersion", [](TestDll& d) { d.link[8] = 3; }, {}, {"ZARVO_LINK version is 3, expected 2"}},
        {"LinkReadySet", [](TestDll& d) { d.link[offsetof(zarvo::HostLink, ready)] = 1; }, {},
         {"ZARVO_LINK has 1 non-zero bytes after magic and version, first at offset 0xc"}},
        {"LinkServiceCellSet", [](TestDll& d) { put64(d.link, offsetof(zarvo::HostLink, sleep), 0x180001008); }, {},
         {"ZARVO_LINK has 4 non-zero bytes after magic and version, first at offset 0x88"}},
        {"LinkConfigByte", [](TestDll& d) { d.link[offsetof(zarvo::HostLink, embedded_config) + 0x100] = 'x'; }, {},
         {"first at offset 0x1e8"}},
        {"LinkCutBySectionEnd", [](TestDll& d) { d.data_virtual_size = 0x100; }, {},
         {"ZARVO_LINK: its 4328 bytes do not fit its section"}},
        {"LinkOverlapsNextExport", [](TestDll& d) { d.game_table_at = 8 + 0x1000; }, {},
         {"ZARVO_LINK overlaps export ZARVO_GAME_TABLE at 0x3008: it must be 4328 bytes"}},
        {"LinkMisaligned",
         [](TestDll& d) {
             d.link_at = 12;
         },
         {}, {"ZARVO_LINK at 0x200c is not 8-byte aligned"}},
        {"DataNotWritable", [](TestDll& d) { d.data_characteristics = kReadOnly; }, {},
         {"export ZARVO_GAME_TABLE is in section '.data', which is not writable data",
          "export ZARVO_LINK is in section '.data', which is not writable data"}},
        {"GameTableNotNull", [](TestDll& d) { d.game_table_value = kImageBase + kDataRva; }, {},
         {"ZARVO_GAME_TABLE is 0x180002000 in the image, expected null"}},
        {"MachineX86", [](TestDll& d) { d.machine = 0x14C; }, {}, {"machine is 0x14c, expected x64 (0x8664)"}},
        {"NotADll", [](TestDll& d) { d.characteristics &= ~zarvo::pe::kFileDll; }, {}, {"not a DLL"}},
        {"TruncatedFile", {}, [](Built& b) { b.bytes.resize(b.export_directory_offset + 0x10); },
         {"not a valid PE32+ image: section 2 '.edata' raw data [0x800, 0xa00) past end of file (0x810)"}},
        {"TruncatedToDosHeader", {}, [](Built& b) { b.bytes.resize(0x30); }, {"file too small for a DOS header"}},
        {"BadLfanew", {}, [](Built& b) { put32(b.bytes, 0x3C, 0x7FFFFF00); },
         {"not a valid PE32+ image: e_lfanew 0x7fffff00 points past end of file"}},
        {"SectionPastEndOfFile", {},
         [](Built& b) { put32(b.bytes, section_header(1) + 20, static_cast<u32>(b.bytes.size())); },
         {"section 1 '.data' raw data [0xa00, 0xc00) past end of file (0xa00)"}},
        {"OrdinalBaseZeroWithAHole", [](TestDll& d) { d.base_zero_with_hole = true; }, {},
         {"export ordinal base is 0, expected 1", "export address table has empty entries at ordinals 0"}},
        {"EmptyEntryWithBaseOne", [](TestDll& d) { d.base_zero_with_hole = true; },
         [](Built& b) { put32(b.bytes, b.export_directory_offset + 16, 1); },
         {"export address table has empty entries at ordinals 1"}},
        {"ExportCountHuge", {}, [](Built& b) { put32(b.bytes, b.export_directory_offset + 20, 0x20000); },
         {"export directory unreadable: export directory claims 131072 functions"}},
        {"ExportNamePastSection", {},
         [](Built& b) { put32(b.bytes, b.export_directory_offset + 32, 0x7FFFFFF0); },
         {"export directory unreadable: export name table: range [0x7ffffff0"}},
    };
}

class PeCheckMutation : public testing::TestWithParam<Mutation> {};

// The baseline for the mutations: a fault proves something only while the unbroken DLL gives no
// failure. The 12 exports are 2 data exports and 10 functions.
TEST(PeCheck, ValidImagePasses) {
    Built const built = build(TestDll::valid());
    auto const report = zarvo::pe_check::check_zarvo_dll(built.bytes);
    EXPECT_EQ(report.failures, std::vector<std::string>{});
    EXPECT_EQ(report.export_count, 12u);
}

TEST_P(PeCheckMutation, ReportsExactlyTheBrokenRule) {
    Mutation const& mutation = GetParam();
    TestDll dll = TestDll::valid();
    if (mutation.edit_model) mutation.edit_model(dll);
    Built built = build(dll);
    if (mutation.edit_bytes) mutation.edit_bytes(built);

    auto const failures = zarvo::pe_check::check_zarvo_dll(built.bytes).failures;
    // Both lists must have the same length before the loop indexes them. The equality also catches
    // an extra failure that the fault should not cause.
    ASSERT_EQ(failures.size(), mutation.expected.size()) << ::testing::PrintToString(failures);
    for (std::size_t i = 0; i < failures.size(); ++i)
        EXPECT_NE(failures[i].find(mutation.expected[i]), std::string::npos)
            << "got: " << failures[i] << "\nwanted: " << mutation.expected[i];
}

// gtest accepts only letters, digits and underscores in these names, and no two alike, so
// Mutation::name must keep to that.
INSTANTIATE_TEST_SUITE_P(Faults, PeCheckMutation, testing::ValuesIn(mutations()),
                         [](auto const& info) { return std::string(info.param.name); });

// The reader's view of memory: file bytes where the section has raw data,
// zeros past it up to the virtual size, an error past that.
TEST(PeImage, ReadsSectionsAsMapped) {
    TestDll dll = TestDll::valid();
    dll.link[0x1FF - 8] = 0xAB;  // the last raw byte of .data
    dll.link[0x1F0 - 8] = 0xCD;
    Built const built = build(dll);
    auto image = zarvo::pe::PeImage::parse(built.bytes);
    ASSERT_TRUE(image) << image.error();

    struct Case {
        u32 rva, size;
        std::optional<Bytes> expected;  // none: the read must fail
    };
    // The link ends exactly at the virtual size, 8 + 4328 = 0x10F0, so the 4 bytes up to its end
    // can be read and a fifth cannot. kTextRva - 1 lies in the gap between the headers and .text,
    // rva 0 reads the headers, and 0xFFFFFFFF plus 2 would wrap round in 32 bits.
    Case const cases[] = {
        {kDataRva + 8, 8, Bytes{'Z', 'R', 'V', 'O', 'L', 'N', 'K', '1'}},
        {kDataRva + 0x1F0, 1, Bytes{0xCD}},
        {kDataRva + 0x1FF, 3, Bytes{0xAB, 0, 0}},  // raw data, then zero fill
        {kDataRva + 0x1000, 4, Bytes{0, 0, 0, 0}},
        {kDataRva + 8 + kLinkSize - 4, 4, Bytes{0, 0, 0, 0}},
        {kDataRva + 8 + kLinkSize - 4, 5, std::nullopt},
        {kTextRva - 1, 2, std::nullopt},
        {0, 2, Bytes{'M', 'Z'}},
        {0xFFFFFFFF, 2, std::nullopt},
    };
    for (Case const& c : cases) {
        auto bytes = image->read(c.rva, c.size);
        SCOPED_TRACE("rva " + zarvo::pe::hex(c.rva) + " size " + std::to_string(c.size));
        ASSERT_EQ(bytes.ok(), c.expected.has_value()) << bytes.error();
        if (c.expected) {
            EXPECT_EQ(*bytes, *c.expected);
        }
    }
    EXPECT_EQ(image->file_offset(kDataRva + 0x10), built.data_raw_offset + 0x10);
    EXPECT_EQ(image->file_offset(kDataRva + 0x200), std::nullopt);  // zero fill has no file bytes
}

// The module build's post-link step turns our linker's numbering into the
// one the check asks for, and leaves a file it cannot mend as it is.
TEST(ExportRebase, MovesOrdinalsToBaseOneOrRefuses) {
    // The edits patch a table of 13 address entries and 12 names. Addresses start at 40 and
    // ordinals at 40 + 4 * 13 + 4 * 12 = 140, so the second case fills address entry 0 and the
    // third changes the ordinal slot of name 0.
    struct Case {
        char const* what;
        std::function<void(Built&)> edit;
        std::optional<std::string> refusal;  // none: mended, the check passes
    } const cases[] = {
        {"base 0, entry 0 empty", {}, std::nullopt},
        {"base 0, entry 0 in use", [](Built& b) { put32(b.bytes, b.export_directory_offset + 40, kTextRva); },
         "export ordinal 0 is in use"},
        {"a name of entry 0", [](Built& b) { put16(b.bytes, b.export_directory_offset + 40 + 4 * 13 + 4 * 12, 0); },
         "export name 0 names the empty entry 0"},
        {"base 5", [](Built& b) { put32(b.bytes, b.export_directory_offset + 16, 5); },
         "export ordinal base is 5, neither 0 nor 1"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        TestDll dll = TestDll::valid();
        dll.base_zero_with_hole = true;
        Built built = build(dll);
        if (c.edit) c.edit(built);
        // The rebase edits the bytes in place, so a copy is needed to show that a refused file
        // comes back byte for byte.
        Bytes const before = built.bytes;
        auto refused = zarvo::pe_exports::rebase_exports_to_one(built.bytes);
        ASSERT_EQ(refused.has_value(), c.refusal.has_value()) << refused.value_or("mended");
        if (c.refusal) {
            EXPECT_NE(refused->find(*c.refusal), std::string::npos) << *refused;
            EXPECT_EQ(built.bytes, before);
            continue;
        }
        auto const report = zarvo::pe_check::check_zarvo_dll(built.bytes);
        EXPECT_EQ(report.failures, std::vector<std::string>{});
        EXPECT_EQ(report.export_count, 12u);
        // The names still lead to their own addresses: the same as a table
        // written with base 1 from the start.
        auto mended = zarvo::pe::PeImage::parse(built.bytes)->exports();
        auto reference = zarvo::pe::PeImage::parse(build(TestDll::valid()).bytes)->exports();
        ASSERT_TRUE(mended && reference);
        ASSERT_EQ(mended->size(), reference->size());
        for (std::size_t i = 0; i < mended->size(); ++i) {
            EXPECT_EQ((*mended)[i].name, (*reference)[i].name);
            EXPECT_EQ((*mended)[i].ordinal, (*reference)[i].ordinal);
            EXPECT_EQ((*mended)[i].rva, (*reference)[i].rva);
        }
    }
    // A table with base 1 is left alone.
    Built valid = build(TestDll::valid());
    Bytes const before = valid.bytes;
    // No value means both "mended" and "nothing to do", so the bytes are compared as well.
    EXPECT_EQ(zarvo::pe_exports::rebase_exports_to_one(valid.bytes), std::nullopt);
    EXPECT_EQ(valid.bytes, before);
}

// Skipped without a path, so the suite runs where no module has been built. Once a path is given,
// a file that cannot be opened is a failure.
TEST(RealModule, PassesEveryRule) {
    char const* path = std::getenv("ZARVO_DLL");
    if (path == nullptr || *path == '\0') GTEST_SKIP() << "ZARVO_DLL not set";
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "cannot open " << path;
    Bytes const file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto const report = zarvo::pe_check::check_zarvo_dll(file);
    EXPECT_EQ(report.failures, std::vector<std::string>{});
}

}  // namespace
