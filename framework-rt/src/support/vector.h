// A growable array on the module's heap.
#pragma once

#include <initializer_list>
#include <type_traits>
#include <utility>

#include "support/memory.h"
#include "support/panic.h"

namespace zarvo {

// Owns one heap block whose first `size_` slots hold live objects; the slots up to `capacity_` are
// raw memory. Growth may move the block, so pointers, references and iterators into it must not be
// kept across a call that adds items.
template <typename T>
class Vector {
public:
    Vector() = default;
    // The items of an initializer list are const and can only be copied, so a move-only T has to
    // be pushed instead.
    Vector(std::initializer_list<T> items) {
        reserve(items.size());
        for (auto const& item : items) push(item);
    }
    // The source is left empty with no block and can be filled again, as TextIndex does when it
    // resizes.
    Vector(Vector&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    Vector& operator=(Vector&& other) noexcept {
        // Without this test a self-move would free the block it is about to take over.
        if (this != &other) {
            release();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
            capacity_ = std::exchange(other.capacity_, 0);
        }
        return *this;
    }
    Vector(Vector const&) = delete;
    Vector& operator=(Vector const&) = delete;
    ~Vector() { release(); }

    // Copying is deleted so that a deep copy is always spelled out; items that have a clone() of
    // their own are copied through it.
    Vector clone() const {
        Vector copy;
        copy.reserve(size_);
        for (usize i = 0; i < size_; ++i) copy.push(clone_item(data_[i]));
        return copy;
    }

    usize size() const { return size_; }
    bool is_empty() const { return size_ == 0; }
    usize capacity() const { return capacity_; }
    T* data() { return data_; }
    T const* data() const { return data_; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    T const* begin() const { return data_; }
    T const* end() const { return data_ + size_; }

    T& operator[](usize i) {
        ZARVO_VERIFY_MSG(i < size_, "index out of range");
        return data_[i];
    }
    T const& operator[](usize i) const {
        ZARVO_VERIFY_MSG(i < size_, "index out of range");
        return data_[i];
    }
    T& first() { return (*this)[0]; }
    // On an empty vector the index wraps to the largest usize and fails the range check.
    T& last() { return (*this)[size_ - 1]; }
    T const& last() const { return (*this)[size_ - 1]; }

    // Changes the capacity only, never the size, and never shrinks.
    void reserve(usize wanted) {
        if (wanted <= capacity_) return;
        // Growing by half keeps repeated pushes cheap: a full block of 4 asked for 5 becomes 6,
        // while a request for 100 gets exactly 100.
        usize grown = capacity_ < 4 ? 4 : capacity_ + capacity_ / 2;
        if (grown < wanted) grown = wanted;
        // Keeps the byte count below 2^48, so the multiplications by sizeof(T) can't wrap.
        ZARVO_VERIFY_MSG(grown < (usize(1) << 48) / sizeof(T), "vector too large");
        if constexpr (std::is_trivially_copyable_v<T>) {
            data_ = static_cast<T*>(mem_realloc(data_, grown * sizeof(T)));
        } else {
            T* moved = static_cast<T*>(mem_alloc(grown * sizeof(T)));
            for (usize i = 0; i < size_; ++i) {
                // Items that aren't plain bytes can't be moved by a realloc: each is
                // move-constructed in the new block and its old self destroyed before the old
                // block is freed.
                new (&moved[i]) T(std::move(data_[i]));
                data_[i].~T();
            }
            mem_free(data_);
            data_ = moved;
        }
        capacity_ = grown;
    }

    template <typename... Args>
    T& emplace(Args&&... args) {
        if (size_ == capacity_) reserve(size_ + 1);
        T* slot = new (&data_[size_]) T(std::forward<Args>(args)...);
        ++size_;
        return *slot;
    }
    // The constraint lets a vector of move-only items exist, with the overload below as its push.
    void push(T const& item) requires std::is_copy_constructible_v<T> { emplace(item); }
    void push(T&& item) { emplace(std::move(item)); }
    // One copy of the whole run instead of a push per item. `items` must not
    // lie in this vector's own storage, which may move.
    void append_copies(T const* items, usize count) requires std::is_trivially_copyable_v<T> {
        if (count == 0) return;
        reserve(size_ + count);
        mem_copy(data_ + size_, items, count * sizeof(T));
        size_ += count;
    }

    // Appends, then swaps the item down to its place, keeping the order of the others: x put at 1
    // in a b c goes a b c x, a b x c, a x b c. An index equal to the size appends.
    void insert(usize index, T item) {
        ZARVO_VERIFY_MSG(index <= size_, "index out of range");
        emplace(std::move(item));
        for (usize i = size_ - 1; i > index; --i) std::swap(data_[i], data_[i - 1]);
    }

    T take(usize index) {
        ZARVO_VERIFY_MSG(index < size_, "index out of range");
        T item = std::move(data_[index]);
        // Closes the gap in order, at a cost that grows with the items behind it. The last slot is
        // then a moved-from object, which is destroyed as the size drops.
        for (usize i = index; i + 1 < size_; ++i) data_[i] = std::move(data_[i + 1]);
        data_[--size_].~T();
        return item;
    }
    void remove(usize index) { (void)take(index); }
    T take_last() { return take(size_ - 1); }

    // A size at or above the current one changes nothing; the block is kept for reuse.
    void truncate(usize new_size) {
        // Bytes and other plain items need no step each: a sanitized build
        // keeps the loop, and every string would cost its length to free.
        if constexpr (std::is_trivially_destructible_v<T>) {
            if (size_ > new_size) size_ = new_size;
        } else {
            while (size_ > new_size) data_[--size_].~T();
        }
    }
    void clear() { truncate(0); }

    template <typename U>
    bool contains(U const& value) const {
        for (usize i = 0; i < size_; ++i)
            if (data_[i] == value) return true;
        return false;
    }

private:
    static T clone_item(T const& item) {
        if constexpr (requires { item.clone(); })
            return item.clone();
        else
            return item;
    }
    void release() {
        // The destructors must run while the block still exists; this also sets the size to 0.
        clear();
        mem_free(data_);
        data_ = nullptr;
        capacity_ = 0;
    }

    T* data_ = nullptr;
    usize size_ = 0;
    usize capacity_ = 0;
};

}  // namespace zarvo
