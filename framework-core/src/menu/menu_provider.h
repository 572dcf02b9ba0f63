// A mod's source of menu pages: an owned object with four operations, in
// this order: root_page, on_event, on_closed, refresh.
#pragma once

#include <utility>

#include "support/memory.h"
#include "support/result.h"

namespace zarvo {

class ModContext;
struct MenuPage;
struct MenuEvent;

// Move-only owner of `data`, paired with the table that knows its real type. A null table marks
// the empty state, which is what a moved-from provider is left in.
class MenuProvider {
public:
    struct Operations {
        void (*destroy)(void* data);
        MenuPage (*root_page)(void* data, ModContext& context);
        ErrorOr<void> (*on_event)(void* data, ModContext& context, MenuEvent const& event);
        void (*on_closed)(void* data, ModContext& context);
        void (*refresh)(void* data, ModContext& context, MenuPage& top_page);
    };

    MenuProvider() = default;
    // Takes over `data`, which is later handed to `destroy`; the table is only pointed to and must
    // outlive the provider.
    MenuProvider(void* data, Operations const* operations) : data_(data), operations_(operations) {}
    MenuProvider(MenuProvider&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), operations_(std::exchange(other.operations_, nullptr)) {}
    MenuProvider& operator=(MenuProvider&& other) noexcept {
        // Without this test a self-move would destroy the provider's own data.
        if (this != &other) {
            reset();
            data_ = std::exchange(other.data_, nullptr);
            operations_ = std::exchange(other.operations_, nullptr);
        }
        return *this;
    }
    ~MenuProvider() { reset(); }

    explicit operator bool() const { return operations_ != nullptr; }
    void* data() const { return data_; }
    Operations const* operations() const { return operations_; }

private:
    void reset() {
        // Tests the table, not the data, so a provider built with null data still gets its
        // `destroy` call.
        if (operations_ != nullptr) operations_->destroy(data_);
        data_ = nullptr;
        operations_ = nullptr;
    }
    void* data_ = nullptr;
    Operations const* operations_ = nullptr;
};

}  // namespace zarvo
