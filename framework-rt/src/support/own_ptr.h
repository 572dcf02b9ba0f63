// Owning and reference-counted pointers on the module's heap.
#pragma once

#include <atomic>
#include <utility>

#include "support/memory.h"

namespace zarvo {

// Sole owner of an object: copying is deleted, and a move leaves the source null.
template <typename T>
class OwnPtr {
public:
    OwnPtr() = default;
    OwnPtr(decltype(nullptr)) {}
    // The object must come from make() or equivalent, because destroy() runs its destructor and
    // then hands the block to mem_free.
    explicit OwnPtr(T* adopted) : ptr_(adopted) {}
    // The object is later destroyed as a T, so a base class T needs a virtual destructor.
    template <typename U>
    OwnPtr(OwnPtr<U>&& other) : ptr_(other.leak()) {}
    OwnPtr(OwnPtr&& other) noexcept : ptr_(other.leak()) {}
    OwnPtr& operator=(OwnPtr&& other) noexcept {
        if (this != &other) {
            destroy(ptr_);
            ptr_ = other.leak();
        }
        return *this;
    }
    OwnPtr(OwnPtr const&) = delete;
    OwnPtr& operator=(OwnPtr const&) = delete;
    ~OwnPtr() { destroy(ptr_); }

    T* get() const { return ptr_; }
    T* operator->() const {
        ZARVO_VERIFY_MSG(ptr_ != nullptr, "null pointer");
        return ptr_;
    }
    T& operator*() const { return *operator->(); }
    explicit operator bool() const { return ptr_ != nullptr; }
    // Gives up ownership without destroying; the caller must adopt the pointer again or destroy
    // it.
    T* leak() { return std::exchange(ptr_, nullptr); }
    // The member is null before the destructor runs, so code reached from there sees an empty
    // pointer.
    void clear() { destroy(std::exchange(ptr_, nullptr)); }

private:
    T* ptr_ = nullptr;
};

template <typename T, typename... Args>
OwnPtr<T> make_own(Args&&... args) {
    return OwnPtr<T>(make<T>(std::forward<Args>(args)...));
}

// Base for reference-counted objects; the count is atomic so a reference may
// be dropped on another thread than the one that took it.
class RefCounted {
public:
    // Relaxed order is enough, as the caller must already hold a reference that keeps the object
    // alive.
    void ref() const { count_.fetch_add(1, std::memory_order_relaxed); }
    // True for the caller that dropped the last reference, who must then destroy the object. The
    // acquire-release order makes the other holders' earlier writes visible to it.
    bool unref() const { return count_.fetch_sub(1, std::memory_order_acq_rel) == 1; }
    u32 ref_count() const { return count_.load(std::memory_order_relaxed); }

protected:
    RefCounted() = default;
    RefCounted(RefCounted const&) = delete;
    RefCounted& operator=(RefCounted const&) = delete;

private:
    // Starts at one for the creator's own reference, which adopt() takes over without calling
    // ref().
    mutable std::atomic<u32> count_{1};
};

template <typename T>
class RefPtr {
public:
    RefPtr() = default;
    static RefPtr adopt(T* fresh) {
        RefPtr p;
        p.ptr_ = fresh;
        return p;
    }
    RefPtr(RefPtr const& other) : ptr_(other.ptr_) {
        if (ptr_) ptr_->ref();
    }
    RefPtr(RefPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    // The by-value parameter serves copies and moves alike. After the swap it holds the old
    // pointer and drops that reference on return, which also makes self-assignment harmless.
    RefPtr& operator=(RefPtr other) noexcept {
        std::swap(ptr_, other.ptr_);
        return *this;
    }
    ~RefPtr() { clear(); }

    T* get() const { return ptr_; }
    T* operator->() const {
        ZARVO_VERIFY_MSG(ptr_ != nullptr, "null pointer");
        return ptr_;
    }
    T& operator*() const { return *operator->(); }
    explicit operator bool() const { return ptr_ != nullptr; }
    void clear() {
        if (ptr_ && ptr_->unref()) destroy(ptr_);
        ptr_ = nullptr;
    }

private:
    T* ptr_ = nullptr;
};

template <typename T, typename... Args>
RefPtr<T> make_ref(Args&&... args) {
    return RefPtr<T>::adopt(make<T>(std::forward<Args>(args)...));
}

}  // namespace zarvo
