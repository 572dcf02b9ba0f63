// Little-endian byte reading and writing for the movie file formats.
// Reads are bounds-checked: running off the end is a FormatError, never undefined behaviour.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace zarvo::gfx {

using Bytes = std::vector<std::uint8_t>;

// A movie that cannot be read or converted; the message says what is wrong with it.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size, std::string what)
        : data_(data), size_(size), what_(std::move(what)) {}
    explicit ByteReader(const Bytes& bytes, std::string what)
        : ByteReader(bytes.data(), bytes.size(), std::move(what)) {}

    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return size_ - pos_; }
    bool at_end() const { return pos_ == size_; }

    std::uint8_t u8();
    std::uint16_t u16();
    std::int16_t s16() { return static_cast<std::int16_t>(u16()); }
    std::uint32_t u32();
    // Variable-length unsigned integer of the SWF format (7 bits a byte, at most 5 bytes).
    std::uint32_t encoded_u32();
    // NUL-terminated string.
    std::string cstring();
    Bytes bytes(std::size_t count);
    void skip(std::size_t count);
    void seek(std::size_t position);

private:
    void need(std::size_t count) const;

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    std::string what_;
};

class ByteWriter {
public:
    void u8(std::uint8_t v) { out_.push_back(v); }
    void u16(std::uint16_t v);
    void u32(std::uint32_t v);
    void encoded_u32(std::uint32_t v);
    void cstring(const std::string& s);
    void bytes(const Bytes& b) { out_.insert(out_.end(), b.begin(), b.end()); }

    const Bytes& data() const { return out_; }
    Bytes take() { return std::move(out_); }

private:
    Bytes out_;
};

}  // namespace zarvo::gfx
