/*
 * Turns a movie file into a SwfFile and back. read_swf checks the signature and the length field,
 * inflates the body if the signature calls for it, and then parses stage rectangle, frame fields
 * and tags with one ByteReader, so plain and compressed input share the same parsing path.
 * write_swf builds the body first, because the header in front of it holds the total length. Tag
 * bodies pass through as raw bytes, and input that breaks a rule ends in a FormatError.
 */
#include "swf_file.h"

#include <zlib.h>

#include <algorithm>

namespace zarvo::gfx {
namespace {

constexpr std::size_t kHeaderSize = 8;  // signature, version, length
// Far above any menu movie; keeps a corrupt length field from asking for gigabytes.
constexpr std::uint32_t kMaxLength = 64u << 20;

// Inflates in a single call into a buffer of exactly the expected size, so a wrong length field
// shows up either as a full buffer or as a short result.
Bytes inflate_body(const std::uint8_t* data, std::size_t size, std::uint32_t expected) {
    Bytes out(expected);
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) throw FormatError("zlib: inflateInit failed");
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = static_cast<uInt>(size);
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    int rc = inflate(&zs, Z_FINISH);
    std::size_t produced = zs.total_out;
    std::string msg = zs.msg ? zs.msg : "";
    // Released before the checks below, so that none of their throws leaks the zlib state.
    inflateEnd(&zs);
    // With Z_FINISH, Z_BUF_ERROR means the stream did not end within this call. A full buffer is
    // reported as too much output; with room left the input ran out, which the next check reports.
    if (rc == Z_BUF_ERROR && zs.avail_out == 0)
        throw FormatError("compressed body inflates to more than the " + std::to_string(expected) +
                          " bytes the header gives");
    if (rc != Z_STREAM_END)
        throw FormatError("compressed body does not inflate (zlib error " + std::to_string(rc) +
                          (msg.empty() ? "" : ": " + msg) + ")");
    // A stream can end properly and still fall short; the rest of the buffer would then be zeros
    // parsed as movie data.
    if (produced != expected)
        throw FormatError("compressed body inflates to " + std::to_string(produced) + " bytes, header gives " +
                          std::to_string(expected));
    return out;
}

// RECT: a 5-bit field size, then four signed fields of that size, padded to a byte.
class BitReader {
public:
    explicit BitReader(ByteReader& in) : in_(in) {}
    // Takes bits from the highest down and fetches a byte only when one is needed. From 0x78
    // (01111000), bits(5) gives 01111 = 15 and leaves three bits for the next call.
    std::uint32_t bits(int n) {
        std::uint32_t v = 0;
        while (n--) {
            if (left_ == 0) {
                cur_ = in_.u8();
                left_ = 8;
            }
            --left_;
            v = (v << 1) | ((cur_ >> left_) & 1);
        }
        return v;
    }
    std::int32_t sbits(int n) {
        // A zero-width field holds no bits, and the shift by n - 1 below would be invalid.
        if (n == 0) return 0;
        std::uint32_t v = bits(n);
        // For n = 5, the bits 11110 read as 30; the top bit is set, so filling the upper bits
        // gives -2. The shift needs n below 32, which a 5-bit size guarantees.
        if (v & (1u << (n - 1))) v |= ~0u << n;  // sign-extend
        return static_cast<std::int32_t>(v);
    }

private:
    ByteReader& in_;
    std::uint8_t cur_ = 0;
    int left_ = 0;
};

// The padding needs no skipping: unread bits go away with the BitReader, and the ByteReader
// already stands at the next whole byte.
Rect read_rect(ByteReader& in) {
    BitReader bits(in);
    int n = static_cast<int>(bits.bits(5));
    Rect r;
    r.x_min = bits.sbits(n);
    r.x_max = bits.sbits(n);
    r.y_min = bits.sbits(n);
    r.y_max = bits.sbits(n);
    return r;
}

// Finds the smallest n with -2^(n-1) <= v < 2^(n-1): 0 and -1 need 1 bit, 1 needs 2, 11000 needs
// 15. The 64-bit bounds let the loop stop at 32 without overflow.
int signed_bits_needed(std::int32_t v) {
    int n = 1;
    while (v < -(std::int64_t{1} << (n - 1)) || v >= (std::int64_t{1} << (n - 1))) ++n;
    return n;
}

void write_rect(ByteWriter& out, const Rect& r) {
    int n = std::max({signed_bits_needed(r.x_min), signed_bits_needed(r.x_max), signed_bits_needed(r.y_min),
                      signed_bits_needed(r.y_max)});
    // The width itself is stored in 5 bits, so 31 is the largest that can be written.
    if (n > 31) throw FormatError("stage rectangle out of range");
    std::uint64_t acc = 0;
    int used = 0;
    // Emits the low bits of v, highest first, and flushes each full byte. Negative values survive
    // the cut because n leaves room for their sign bit.
    auto put = [&](std::uint32_t v, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            acc = (acc << 1) | ((v >> i) & 1);
            if (++used == 8) {
                out.u8(static_cast<std::uint8_t>(acc));
                acc = 0;
                used = 0;
            }
        }
    };
    put(static_cast<std::uint32_t>(n), 5);
    for (std::int32_t v : {r.x_min, r.x_max, r.y_min, r.y_max}) put(static_cast<std::uint32_t>(v), n);
    // Moves the leftover bits to the top of the last byte. With n = 15 there are 5 + 60 = 65 bits,
    // so one bit is left and shifts up by 7.
    if (used) out.u8(static_cast<std::uint8_t>(acc << (8 - used)));
}

}  // namespace

SwfFile read_swf(const Bytes& file) {
    if (file.size() < kHeaderSize)
        throw FormatError("file is " + std::to_string(file.size()) + " bytes, too short for a movie header");
    SwfFile swf;
    swf.signature.assign(file.begin(), file.begin() + 3);
    ByteReader head(file.data() + 3, 5, "header");
    swf.version = head.u8();
    std::uint32_t length = head.u32();
    bool compressed = false;
    if (swf.signature == "CWS" || swf.signature == "CFX")
        compressed = true;
    else if (swf.signature == "ZWS")
        throw FormatError("LZMA-compressed movies (signature ZWS) are not supported");
    else if (swf.signature != "FWS" && swf.signature != "GFX")
        throw FormatError("not a movie: signature is not FWS, CWS, GFX or CFX");
    // The lower bound also keeps the subtraction of the header size below from wrapping around.
    if (length < kHeaderSize || length > kMaxLength)
        throw FormatError("header gives an implausible length of " + std::to_string(length) + " bytes");

    Bytes body;
    if (compressed) {
        // The length field counts the header plus the uncompressed body, so it cannot be compared
        // with the size of a compressed file.
        body = inflate_body(file.data() + kHeaderSize, file.size() - kHeaderSize, length - std::uint32_t{kHeaderSize});
    } else {
        if (length != file.size())
            throw FormatError("header gives a length of " + std::to_string(length) + " bytes, file has " +
                              std::to_string(file.size()));
        body.assign(file.begin() + kHeaderSize, file.end());
    }

    ByteReader in(body, "movie body");
    swf.stage = read_rect(in);
    swf.frame_rate = in.u16();
    swf.frame_count = in.u16();
    for (;;) {
        if (in.at_end()) throw FormatError("tags end without an End tag");
        // Counted in the uncompressed movie, header included; for compressed input this is not a
        // position in the file on disk.
        std::size_t at = kHeaderSize + in.position();
        std::uint16_t code_and_length = in.u16();
        Tag t;
        t.code = code_and_length >> 6;
        std::uint32_t len = code_and_length & 0x3F;
        // The low six bits hold lengths up to 62; 63 says that a 32-bit length follows.
        if (len == 0x3F) len = in.u32();
        if (len > in.remaining())
            throw FormatError("tag " + std::to_string(t.code) + " at offset " + std::to_string(at) + " is " +
                              std::to_string(len) + " bytes long but only " + std::to_string(in.remaining()) +
                              " remain");
        t.body = in.bytes(len);
        bool end = t.code == tag::kEnd;
        // The End tag is stored too, because write_swf writes just the tags in the list and adds
        // none.
        swf.tags.push_back(std::move(t));
        if (end) break;
    }
    if (!in.at_end())
        throw FormatError(std::to_string(in.remaining()) + " bytes follow the End tag");
    return swf;
}

void write_tag(ByteWriter& out, std::uint16_t code, const Bytes& body) {
    // A body of exactly 63 bytes needs the long form, since 0x3F in the short field is the marker.
    if (body.size() < 0x3F) {
        out.u16(static_cast<std::uint16_t>((code << 6) | body.size()));
    } else {
        out.u16(static_cast<std::uint16_t>((code << 6) | 0x3F));
        out.u32(static_cast<std::uint32_t>(body.size()));
    }
    out.bytes(body);
}

// Ignores swf.signature, so a movie read as CFX can be written as GFX. The body is left
// uncompressed whatever signature is passed.
Bytes write_swf(const SwfFile& swf, const std::string& signature) {
    if (signature.size() != 3) throw FormatError("signature must be three letters");
    ByteWriter body;
    write_rect(body, swf.stage);
    body.u16(swf.frame_rate);
    body.u16(swf.frame_count);
    for (const Tag& t : swf.tags) write_tag(body, t.code, t.body);

    ByteWriter out;
    for (char c : signature) out.u8(static_cast<std::uint8_t>(c));
    out.u8(swf.version);
    out.u32(static_cast<std::uint32_t>(kHeaderSize + body.data().size()));
    out.bytes(body.data());
    return out.take();
}

}  // namespace zarvo::gfx
