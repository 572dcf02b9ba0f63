// Owned callback objects: a data block of the mod's choosing plus a table
// of operations, whose first slot destroys the data. The list that holds a
// callback owns it; dropping it from the list destroys it.
#pragma once

#include <type_traits>
#include <utility>

#include "support/memory.h"
#include "support/panic.h"
#include "support/result.h"
#include "support/vector.h"

namespace zarvo {

// Declarations are enough here: the types are only named inside function signatures that get
// compared, so this header need not include their definitions.
class ModContext;
class String;
class Value;
struct BusEvent;
struct GameEvent;
struct EntityRef;
struct RemovedEntity;
struct TimerOutcome;

// Whether a callable fits a callback's signature, with a message that names
// the signature for each kind of callback a mod hands over.
template <typename Signature, typename F>
struct CallbackFit;

// Splits the signature into result and arguments, so that the callable can be tested against them.
template <typename R, typename... Args, typename F>
struct CallbackFit<R(Args...), F> {
    // Tested as an lvalue (`F&`) because the stored object is called in place, possibly many
    // times; a callable that can only be invoked as an rvalue does not fit.
    static constexpr bool value = std::is_invocable_r_v<R, F&, Args...>;
    template <typename S>
    static constexpr bool is = std::is_same_v<R(Args...), S>;

    // Each assertion holds when the callable fits or the signature is a different one, so a misfit
    // sets off just the message for its own signature. The assertions sit in a function body and
    // are evaluated only once something calls check().
    static constexpr bool check() {
        static_assert(value || !is<ErrorOr<void>(ModContext&)>,
                      "an action handler (ActionHandler) or a start or unload hook (Hook) is called as "
                      "ErrorOr<void>(ModContext& context): take a ModContext& and return ErrorOr<void> "
                      "(a lambda says `-> ErrorOr<void>` and ends with `return {};`)");
        static_assert(value || !is<TimerOutcome(ModContext&, u64)>,
                      "a timer callback (TimerCallback) is called as TimerOutcome(ModContext& context, u64 now_ms): "
                      "return TimerOutcome{keep, next_due_ms}");
        static_assert(value || !is<ErrorOr<void>(ModContext&, BusEvent const&)>,
                      "a bus event handler (EventHandler) is called as "
                      "ErrorOr<void>(ModContext& context, BusEvent const& event)");
        static_assert(value || !is<ErrorOr<Vector<Value>>(ModContext&, Vector<Value> const&)>,
                      "an export (ExportHandler) is called as "
                      "ErrorOr<ValueList>(ModContext& context, ValueList const& arguments)");
        static_assert(value || !is<ErrorOr<void>(ModContext&, Optional<String>)>,
                      "a text prompt's answer (PromptAnswer) is called as "
                      "ErrorOr<void>(ModContext& context, Optional<String> text): nothing when cancelled");
        static_assert(value || !is<ErrorOr<void>(ModContext&, GameEvent const&)>,
                      "a game event handler (GameEventHandler) is called as "
                      "ErrorOr<void>(ModContext& context, GameEvent const& event)");
        static_assert(value || !is<ErrorOr<void>(ModContext&, EntityRef const&)>,
                      "an entity-created handler (EntityCreatedHandler) is called as "
                      "ErrorOr<void>(ModContext& context, EntityRef const& entity)");
        static_assert(value || !is<ErrorOr<void>(ModContext&, RemovedEntity const&)>,
                      "an entity-removed handler (EntityRemovedHandler) is called as "
                      "ErrorOr<void>(ModContext& context, RemovedEntity const& entity)");
        static_assert(value || !is<bool()>, "a thread check (ThreadCheck) is called as bool(): true while a "
                                            "thread of the mod may still run the module's code");
        // Must list the same signatures as the assertions above; one missing here would set off
        // the general message as well as its own.
        constexpr bool named = is<ErrorOr<void>(ModContext&)> || is<TimerOutcome(ModContext&, u64)> ||
                               is<ErrorOr<void>(ModContext&, BusEvent const&)> ||
                               is<ErrorOr<Vector<Value>>(ModContext&, Vector<Value> const&)> ||
                               is<ErrorOr<void>(ModContext&, Optional<String>)> ||
                               is<ErrorOr<void>(ModContext&, GameEvent const&)> ||
                               is<ErrorOr<void>(ModContext&, EntityRef const&)> ||
                               is<ErrorOr<void>(ModContext&, RemovedEntity const&)> || is<bool()>;
        static_assert(value || named, "the function does not fit the callback's signature, Callback<R(Args...)> above");
        return value;
    }
};

template <typename Signature>
class Callback;

// A move-only owner of a callable whose type is forgotten. Both pointers are set and cleared
// together, and a null `operations_` marks the empty state.
template <typename R, typename... Args>
class Callback<R(Args...)> {
public:
    struct Operations {
        void (*destroy)(void* data);
        R (*run)(void* data, Args... args);
    };

    Callback() = default;
    // Takes over `data`, which is later handed to the table's destroy. The table itself is only
    // pointed to, so it must outlive the callback.
    Callback(void* data, Operations const* operations) : data_(data), operations_(operations) {}

    // Wraps any callable; it moves to the module's heap.
    template <typename F>
    static Callback from(F function) {
        // Only the message above when it does not fit, not the conversion
        // errors of the table below.
        if constexpr (!CallbackFit<R(Args...), F>::check()) {
            // Only gives this branch a return value; the failed assertion has already stopped the
            // build.
            return Callback();
        } else {
            return from_fitting(std::move(function));
        }
    }

    // Makes no check of its own, so a callable that does not fit gives the raw conversion errors.
    template <typename F>
    static Callback from_fitting(F function) {
        // One table per callable type, in static storage, so its address stays valid after this
        // function returns. The lambdas capture nothing, which lets them convert to plain function
        // pointers; they recover the type by casting `data` back to `F*`.
        static constexpr Operations operations{
            [](void* data) { ::zarvo::destroy(static_cast<F*>(data)); },
            [](void* data, Args... args) -> R { return (*static_cast<F*>(data))(std::forward<Args>(args)...); },
        };
        return Callback(make<F>(std::move(function)), &operations);
    }

    // The source is left empty, so its destructor has nothing to destroy.
    Callback(Callback&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), operations_(std::exchange(other.operations_, nullptr)) {}
    Callback& operator=(Callback&& other) noexcept {
        // Without this test a self-move would destroy the callable and leave the callback empty.
        if (this != &other) {
            reset();
            data_ = std::exchange(other.data_, nullptr);
            operations_ = std::exchange(other.operations_, nullptr);
        }
        return *this;
    }
    // A copy would share the data block, and both destructors would destroy it.
    Callback(Callback const&) = delete;
    Callback& operator=(Callback const&) = delete;
    ~Callback() { reset(); }

    explicit operator bool() const { return operations_ != nullptr; }
    // Const covers only the two pointers: the callable is reached through a plain `void*` and may
    // change its own state between calls.
    R operator()(Args... args) const {
        // A default-made or moved-from callback ends here; test it with the bool conversion first
        // where it may be empty.
        ZARVO_VERIFY_MSG(operations_ != nullptr, "empty callback called");
        return operations_->run(data_, std::forward<Args>(args)...);
    }

private:
    // Leaves the empty state behind, so a second call does nothing.
    void reset() {
        if (operations_ != nullptr) operations_->destroy(data_);
        data_ = nullptr;
        operations_ = nullptr;
    }

    void* data_ = nullptr;
    Operations const* operations_ = nullptr;
};

}  // namespace zarvo
