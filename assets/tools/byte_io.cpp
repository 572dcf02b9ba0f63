/*
 * Implements a bounds-checked reader and an appending writer that agree on byte order and
 * encodings. Each read checks the remaining size, through need or a test of its own, before pos_
 * moves, so pos_ never passes size_ and a failed fixed-size read leaves it in place. Error
 * messages start with what_, the label given to the reader.
 */
#include "byte_io.h"

#include <cstring>

namespace zarvo::gfx {

void ByteReader::need(std::size_t count) const {
    // The subtraction cannot wrap because pos_ never exceeds size_, whereas pos_ + count could
    // overflow for a huge count.
    if (count > size_ - pos_)
        throw FormatError(what_ + ": needs " + std::to_string(count) + " more bytes at offset " +
                          std::to_string(pos_) + " but only " + std::to_string(size_ - pos_) + " remain");
}

std::uint8_t ByteReader::u8() {
    need(1);
    return data_[pos_++];
}

std::uint16_t ByteReader::u16() {
    need(2);
    std::uint16_t v = static_cast<std::uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
}

std::uint32_t ByteReader::u32() {
    need(4);
    std::uint32_t v = 0;
    for (std::size_t i = 4; i-- > 0;) v = (v << 8) | data_[pos_ + i];
    pos_ += 4;
    return v;
}

std::uint32_t ByteReader::encoded_u32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 5; ++i) {
        // Groups come lowest first: AC 02 gives 0x2C + (2 << 7) = 300.
        std::uint8_t b = u8();
        v |= static_cast<std::uint32_t>(b & 0x7F) << (7 * i);
        if (!(b & 0x80)) return v;
    }
    throw FormatError(what_ + ": encoded integer longer than 5 bytes at offset " + std::to_string(pos_ - 5));
}

std::string ByteReader::cstring() {
    // The search is bounded by the remaining data, so a missing NUL becomes an error.
    const void* nul = std::memchr(data_ + pos_, 0, size_ - pos_);
    if (!nul) throw FormatError(what_ + ": unterminated string at offset " + std::to_string(pos_));
    auto len = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - (data_ + pos_));
    std::string s(reinterpret_cast<const char*>(data_ + pos_), len);
    pos_ += len + 1;
    return s;
}

Bytes ByteReader::bytes(std::size_t count) {
    need(count);
    Bytes b(data_ + pos_, data_ + pos_ + count);
    pos_ += count;
    return b;
}

void ByteReader::skip(std::size_t count) {
    need(count);
    pos_ += count;
}

void ByteReader::seek(std::size_t position) {
    // The end itself is allowed and leaves nothing to read.
    if (position > size_)
        throw FormatError(what_ + ": offset " + std::to_string(position) + " is past the end (" +
                          std::to_string(size_) + " bytes)");
    pos_ = position;
}

void ByteWriter::u16(std::uint16_t v) {
    out_.push_back(static_cast<std::uint8_t>(v));
    out_.push_back(static_cast<std::uint8_t>(v >> 8));
}

void ByteWriter::u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void ByteWriter::encoded_u32(std::uint32_t v) {
    // Runs at least once, so 0 still becomes one byte.
    do {
        std::uint8_t b = v & 0x7F;
        v >>= 7;
        out_.push_back(v ? (b | 0x80) : b);
    } while (v);
}

void ByteWriter::cstring(const std::string& s) {
    out_.insert(out_.end(), s.begin(), s.end());
    out_.push_back(0);
}

}  // namespace zarvo::gfx
