// A mod's source of menu pages: an owned object with four operations, in
// this order: root_page, on_event, on_closed, refresh. A table may leave an
// operation empty: root_page then fails, the others do nothing.
#pragma once

#include <concepts>
#include <utility>

#include "support/memory.h"
#include "support/result.h"
#include "support/vector.h"

namespace zarvo {

// Holds a mod's menu source as an untyped object pointer plus a table of functions, so that
// callers need not know the provider's type. The from function checks the type and passes the
// object to from_fitting, which moves it to the heap and pairs it with that type's table. The
// resulting provider owns the object: a move hands over both pointers, and reset, reached from the
// destructor and from move assignment, destroys it through the table.
class ModContext;
struct MenuPage;
struct MenuEvent;

class MenuProvider {
public:
    // The data pointer comes first in every entry, which has to cast it back to the type it was
    // made from.
    struct Operations {
        void (*destroy)(void* data);
        ErrorOr<MenuPage> (*root_page)(void* data, ModContext& context);
        ErrorOr<void> (*on_event)(void* data, ModContext& context, Vector<MenuPage>& pages, MenuEvent const& event);
        void (*on_closed)(void* data, ModContext& context);
        void (*refresh)(void* data, ModContext& context, Vector<MenuPage>& pages);
    };

    MenuProvider() = default;
    // Takes over data, which goes to the table's destroy on reset; the table itself is only
    // pointed to, so it must outlive the provider.
    MenuProvider(void* data, Operations const* operations) : data_(data), operations_(operations) {}

    // Wraps an object with the four operations as member functions; it moves
    // to the module's heap.
    template <typename T>
    static MenuProvider from(T object) {
        constexpr bool has_root = requires(T& t, ModContext& c) {
            { t.root_page(c) } -> std::convertible_to<ErrorOr<MenuPage>>;
        };
        constexpr bool has_event = requires(T& t, ModContext& c, Vector<MenuPage>& p, MenuEvent const& e) {
            { t.on_event(c, p, e) } -> std::convertible_to<ErrorOr<void>>;
        };
        constexpr bool has_closed = requires(T& t, ModContext& c) { t.on_closed(c); };
        constexpr bool has_refresh = requires(T& t, ModContext& c, Vector<MenuPage>& p) { t.refresh(c, p); };
        static_assert(has_root, "a menu provider has `ErrorOr<MenuPage> root_page(ModContext& context)`");
        static_assert(has_event, "a menu provider has `ErrorOr<void> on_event(ModContext& context, "
                                 "Vector<MenuPage>& pages, MenuEvent const& event)`");
        static_assert(has_closed, "a menu provider has `void on_closed(ModContext& context)`");
        static_assert(has_refresh, "a menu provider has `void refresh(ModContext& context, Vector<MenuPage>& pages)`");
        // With a method missing, the asserts above already stop the build; this branch keeps
        // from_fitting from being instantiated and adding errors of its own.
        if constexpr (!(has_root && has_event && has_closed && has_refresh)) {
            return MenuProvider();
        } else {
            return from_fitting(std::move(object));
        }
    }

    template <typename T>
    static MenuProvider from_fitting(T object) {
        // One static table for each T, so its address stays valid after the return. The lambdas
        // capture nothing and therefore convert to plain function pointers.
        static constexpr Operations operations{
            [](void* data) { ::zarvo::destroy(static_cast<T*>(data)); },
            [](void* data, ModContext& context) { return static_cast<T*>(data)->root_page(context); },
            [](void* data, ModContext& context, Vector<MenuPage>& pages, MenuEvent const& event) {
                return static_cast<T*>(data)->on_event(context, pages, event);
            },
            [](void* data, ModContext& context) { static_cast<T*>(data)->on_closed(context); },
            [](void* data, ModContext& context, Vector<MenuPage>& pages) {
                static_cast<T*>(data)->refresh(context, pages);
            },
        };
        return MenuProvider(make<T>(std::move(object)), &operations);
    }

    // The source is left with two nulls, so its destructor destroys nothing.
    MenuProvider(MenuProvider&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), operations_(std::exchange(other.operations_, nullptr)) {}
    MenuProvider& operator=(MenuProvider&& other) noexcept {
        // Without this test a self-move would destroy the object in reset and then keep nothing.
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

    // The four operations, defined with the menu (menu.cpp).
    ErrorOr<MenuPage> root_page(ModContext& context) const;
    ErrorOr<void> on_event(ModContext& context, Vector<MenuPage>& pages, MenuEvent const& event) const;
    void on_closed(ModContext& context) const;
    void refresh(ModContext& context, Vector<MenuPage>& pages) const;

private:
    void reset() {
        // A table without destroy leaves the object alone. Nulling both pointers makes a second
        // reset do nothing.
        if (operations_ != nullptr && operations_->destroy != nullptr) operations_->destroy(data_);
        data_ = nullptr;
        operations_ = nullptr;
    }
    void* data_ = nullptr;
    Operations const* operations_ = nullptr;
};

}  // namespace zarvo
