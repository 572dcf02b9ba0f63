// Finds texts of a list the caller owns by hash, so that loading a file of
// n distinct keys costs n lookups instead of n times the list.
#pragma once

#include "support/optional.h"
#include "support/string_view.h"
#include "support/vector.h"

namespace zarvo {

inline u64 text_hash(StringView text) {
    u64 hash = 0xcbf29ce484222325ull;  // FNV-1a
    for (char c : text) hash = (hash ^ static_cast<u8>(c)) * 0x100000001b3ull;
    return hash;
}

// Positions in the owner's list, looked up through `key_at(position)`, which
// gives the text at a position. The owner keeps the texts unique.
class TextIndex {
public:
    template <typename KeyAt>
    Optional<usize> find(StringView key, KeyAt&& key_at) const {
        if (slots_.is_empty()) return none;
        u64 hash = text_hash(key);
        for (usize i = hash & mask(); slots_[i].position != 0; i = (i + 1) & mask()) {
            Slot const& slot = slots_[i];
            if (slot.hash == hash && key_at(slot.position - 1) == key) return slot.position - 1;
        }
        return none;
    }

    // The position of `key`; when it is not in the index yet, `position`
    // (where the owner puts it) is added and none is the answer. One probe
    // where a find and an insert would take two.
    template <typename KeyAt>
    Optional<usize> find_or_insert(StringView key, usize position, KeyAt&& key_at) {
        if ((count_ + 1) * 2 > slots_.size()) grow();
        u64 hash = text_hash(key);
        usize i = hash & mask();
        for (; slots_[i].position != 0; i = (i + 1) & mask()) {
            Slot const& slot = slots_[i];
            if (slot.hash == hash && key_at(slot.position - 1) == key) return slot.position - 1;
        }
        slots_[i] = Slot{hash, position + 1};
        ++count_;
        return none;
    }

    // `key` is the text at `position`, not in the index yet.
    void insert(StringView key, usize position) {
        if ((count_ + 1) * 2 > slots_.size()) grow();
        place(text_hash(key), position);
        ++count_;
    }

    // Room for `count` texts without growing: every growth moves each slot
    // to a random place in a table larger than the caches.
    void reserve(usize count) {
        usize size = 16;
        while (size < count * 2) size *= 2;
        if (size > slots_.size()) resize(size);
    }

    // After the list lost or reordered positions.
    template <typename KeyAt>
    void rebuild(usize size, KeyAt&& key_at) {
        clear();
        for (usize i = 0; i < size; ++i) insert(key_at(i), i);
    }

    void clear() {
        slots_.clear();
        count_ = 0;
    }

private:
    struct Slot {
        u64 hash = 0;
        usize position = 0;  // the list position + 1; 0 is a free slot
    };

    usize mask() const { return slots_.size() - 1; }

    void place(u64 hash, usize position) {
        usize i = hash & mask();
        while (slots_[i].position != 0) i = (i + 1) & mask();
        slots_[i] = Slot{hash, position + 1};
    }

    void grow() { resize(slots_.size() < 16 ? 16 : slots_.size() * 2); }

    void resize(usize size) {
        Vector<Slot> old = std::move(slots_);
        slots_.reserve(size);
        for (usize i = 0; i < size; ++i) slots_.push(Slot{});
        for (Slot const& slot : old)
            if (slot.position != 0) place(slot.hash, slot.position - 1);
    }

    Vector<Slot> slots_;
    usize count_ = 0;
};

}  // namespace zarvo
