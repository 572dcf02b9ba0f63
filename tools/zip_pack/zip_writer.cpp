/*
 * Builds the archive in one growing buffer, in two passes over the entries. The first writes each
 * local header, name and data and keeps a Written record; the second turns those records into the
 * central directory, and the end record closes the buffer. Offsets are simply the buffer's size at
 * the moment a part begins, so each must be taken before that part is written.
 */
#include "zip_writer.h"

#include <zlib.h>

#include <stdexcept>

namespace zarvo::dist {

namespace {

constexpr std::uint16_t kVersionNeeded = 20;      // 2.0: deflate, folders
constexpr std::uint16_t kVersionMadeBy = 0x0314;  // Unix, 2.0: external attributes carry a mode
constexpr std::uint16_t kUtf8Names = 0x0800;
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;
constexpr std::uint32_t kFileMode = 0100644;
constexpr std::uint32_t kFolderMode = 040755;
constexpr std::uint32_t kDosFolderAttribute = 0x10;

// Low byte first, as zip stores its numbers; bits above the sixteenth are dropped.
void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
void put_bytes(std::vector<std::uint8_t>& out, std::string const& s) { out.insert(out.end(), s.begin(), s.end()); }

std::vector<std::uint8_t> raw_deflate(std::vector<std::uint8_t> const& in) {
    z_stream z{};
    // The negative window size asks for a bare deflate stream without zlib's header and checksum,
    // which is what a zip entry holds.
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
    // deflateBound needs the initialised stream. Its worst-case size lets the single Z_FINISH call
    // below complete.
    std::vector<std::uint8_t> out(deflateBound(&z, uLong(in.size())));
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    int rc = deflate(&z, Z_FINISH);
    // Runs before the check so that the stream's memory is freed on failure too; total_out is
    // still readable afterwards.
    deflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
    out.resize(z.total_out);
    return out;
}

// What the second pass needs from the first; offset is where the entry's local header begins.
struct Written {
    std::uint16_t method;
    std::uint32_t crc;
    std::uint32_t compressed;
    std::uint32_t size;
    std::uint32_t offset;
};

// What the local header and the central directory both say of an entry, in
// the same order: version needed to the name's length.
void put_entry_fields(std::vector<std::uint8_t>& out, Written const& w, DosTime stamp, std::string const& name) {
    put16(out, kVersionNeeded);
    put16(out, kUtf8Names);
    put16(out, w.method);
    put16(out, stamp.time);
    put16(out, stamp.date);
    put32(out, w.crc);
    put32(out, w.compressed);
    put32(out, w.size);
    put16(out, std::uint32_t(name.size()));
}

}  // namespace

DosTime dos_time(std::int64_t unix_seconds) {
    constexpr std::int64_t k1980 = 315532800;           // 1980-01-01 00:00:00 UTC
    constexpr std::int64_t kLast = 4354819199;          // 2107-12-31 23:59:59 UTC
    // After clamping, t is never negative, so the divisions round down, and year - 1980 fits its 7
    // bits.
    std::int64_t t = unix_seconds < k1980 ? k1980 : (unix_seconds > kLast ? kLast : unix_seconds);
    std::int64_t days = t / 86400, secs = t % 86400;
    // Civil date from days since 1970 (Howard Hinnant's algorithm).
    days += 719468;
    // Years are counted from 1 March, which puts the leap day last, in eras of 400 years or 146097
    // days. For 2000-02-29, days is 730484, so era is 4, doe 146096, yoe 399 and doy 365; mp 11
    // then gives day 29, month 2.
    std::int64_t era = days / 146097;
    std::int64_t doe = days - era * 146097;
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the year begun the March before, hence the 1: 399 + 1600 + 1
    // is 2000.
    std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    DosTime out;
    // Seconds are kept in steps of two to fit 5 bits: 06:15:25 becomes 6, 15 and 12, or 0x31EC.
    out.time = std::uint16_t(((secs / 3600) << 11) | (((secs / 60) % 60) << 5) | ((secs % 60) / 2));
    out.date = std::uint16_t(((year - 1980) << 9) | (month << 5) | day);
    return out;
}

std::vector<std::uint8_t> build_zip(std::vector<ZipEntry> const& entries, std::int64_t unix_seconds) {
    DosTime stamp = dos_time(unix_seconds);
    std::vector<std::uint8_t> out;
    std::vector<Written> written;
    for (auto const& entry : entries) {
        // The length field has 16 bits, and the second pass calls back() on the name, which needs
        // at least one character.
        if (entry.name.empty() || entry.name.size() > 0xFFFF) throw std::runtime_error("bad entry name");
        Written w{};
        w.size = std::uint32_t(entry.bytes.size());
        w.crc = std::uint32_t(crc32(0, entry.bytes.data(), uInt(entry.bytes.size())));
        std::vector<std::uint8_t> packed;
        if (!entry.bytes.empty()) packed = raw_deflate(entry.bytes);
        // Equal sizes count as no gain and are stored. Empty entries skip deflate, whose output
        // for them would be longer than nothing.
        bool deflate = !entry.bytes.empty() && packed.size() < entry.bytes.size();
        std::vector<std::uint8_t> const& data = deflate ? packed : entry.bytes;
        w.method = deflate ? kDeflated : kStored;
        w.compressed = std::uint32_t(data.size());
        w.offset = std::uint32_t(out.size());
        put32(out, 0x04034b50);
        put_entry_fields(out, w, stamp, entry.name);
        put16(out, 0);  // extra
        put_bytes(out, entry.name);
        out.insert(out.end(), data.begin(), data.end());
        written.push_back(w);
    }
    std::uint32_t directory_offset = std::uint32_t(out.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto const& entry = entries[i];
        auto const& w = written[i];
        bool folder = entry.name.back() == '/';
        put32(out, 0x02014b50);
        put16(out, kVersionMadeBy);
        put_entry_fields(out, w, stamp, entry.name);
        put16(out, 0);  // extra
        put16(out, 0);  // comment
        put16(out, 0);  // disk
        put16(out, 0);  // internal attributes
        // The mode sits in the upper 16 bits and DOS attributes in the lower: 0x81A40000 for a
        // file, 0x41ED0010 for a folder.
        put32(out, folder ? (kFolderMode << 16) | kDosFolderAttribute : kFileMode << 16);
        put32(out, w.offset);
        put_bytes(out, entry.name);
    }
    std::uint32_t directory_size = std::uint32_t(out.size()) - directory_offset;
    // The buffer only grows, so if its final size fits in 32 bits, every offset cast above did
    // too.
    if (out.size() > 0xFFFFFFFFu || entries.size() > 0xFFFF) throw std::runtime_error("archive too large for zip32");
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, std::uint32_t(entries.size()));
    put16(out, std::uint32_t(entries.size()));
    put32(out, directory_size);
    put32(out, directory_offset);
    // A zero comment length ends the record, making it exactly 22 bytes long.
    put16(out, 0);
    return out;
}

}  // namespace zarvo::dist
