// The simulated game's image: one region as large as the highest place,
// reserved but backed only where something is written, executable only on
// the pages that hold stubs.
#pragma once

#include <cstdint>
#include <cstring>
#include <set>

namespace zarvo::sim {

class GameImage {
public:
    explicit GameImage(std::uint64_t size);
    ~GameImage();
    GameImage(GameImage const&) = delete;
    GameImage& operator=(GameImage const&) = delete;

    std::uint64_t base() const { return reinterpret_cast<std::uint64_t>(base_); }
    std::uint64_t size() const { return size_; }

    // Writes at base + offset, backing the pages first.
    template <typename T>
    void write(std::uint32_t offset, T const& value) {
        back(offset, sizeof value, false);
        std::memcpy(base_ + offset, &value, sizeof value);
    }
    template <typename T>
    T read(std::uint32_t offset) const {
        T value;
        std::memcpy(&value, base_ + offset, sizeof value);
        return value;
    }
    std::uint8_t* at(std::uint32_t offset, std::size_t size);

    // An absolute jump to `target` at base + offset: the place then runs
    // the fake, which returns straight to the caller.
    void put_stub(std::uint32_t offset, void const* target);

private:
    void back(std::uint64_t offset, std::size_t size, bool executable);

    std::uint8_t* base_ = nullptr;
    std::uint64_t size_;
    std::set<std::uint64_t> backed_pages_;
    std::set<std::uint64_t> executable_pages_;
};

}  // namespace zarvo::sim
