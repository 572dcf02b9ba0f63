// The one error type that framework operations and mod callbacks return.
#pragma once

#include "support/format.h"
#include "support/string.h"

namespace zarvo {

// Pairs a kind with a detail text that may be empty. The constructors that set a kind are private,
// so other code goes through the factories, and only those for kinds in has_detail accept a
// detail.
class Error {
public:
    // Declared order matters: code compares and matches on it.
    enum class Kind : u8 {
        // The numbers also index the display texts in error.cpp, so a kind that is inserted or
        // moved needs the same change in that table.
        NotInGame,
        EntityGone,
        NoSuchModel,
        WrongModelKind,
        ModelStreaming,
        ModelTimeout,
        NoSuchWeapon,
        NoInventory,
        NothingFound,
        InvalidArgument,
        GameRefused,
        Unsupported,
        FileError,
        NoSuchExport,
        Busy,
        Failed,
        // Keep this one last: the length check of the display texts counts up to it.
        NotReady,
    };

    static Error not_in_game() { return Error(Kind::NotInGame); }
    static Error entity_gone() { return Error(Kind::EntityGone); }
    static Error no_such_model() { return Error(Kind::NoSuchModel); }
    static Error wrong_model_kind() { return Error(Kind::WrongModelKind); }
    static Error model_streaming() { return Error(Kind::ModelStreaming); }
    static Error model_timeout() { return Error(Kind::ModelTimeout); }
    static Error no_such_weapon() { return Error(Kind::NoSuchWeapon); }
    static Error no_inventory() { return Error(Kind::NoInventory); }
    static Error nothing_found() { return Error(Kind::NothingFound); }
    static Error invalid_argument(StringView detail) { return Error(Kind::InvalidArgument, detail); }
    static Error game_refused(StringView detail) { return Error(Kind::GameRefused, detail); }
    static Error unsupported(StringView detail) { return Error(Kind::Unsupported, detail); }
    static Error file_error(StringView detail) { return Error(Kind::FileError, detail); }
    static Error no_such_export() { return Error(Kind::NoSuchExport); }
    static Error busy() { return Error(Kind::Busy); }
    static Error failed(StringView detail) { return Error(Kind::Failed, detail); }
    static Error not_ready() { return Error(Kind::NotReady); }

    // Declaring the moves removes the implicit copies, so a duplicate has to be asked for with
    // clone().
    Error(Error&&) noexcept = default;
    Error& operator=(Error&&) noexcept = default;
    // Serves all kinds alike; one without a detail just passes on an empty view.
    Error clone() const { return Error(kind_, detail_.view()); }

    Kind kind() const { return kind_; }
    // The view refers to this error's own string, so use it before the error is moved from,
    // assigned or destroyed.
    StringView detail() const { return detail_.view(); }
    static bool has_detail(Kind kind);
    String to_string() const;

private:
    explicit Error(Kind kind) : kind_(kind) {}
    Error(Kind kind, StringView detail) : kind_(kind), detail_(detail) {}

    Kind kind_;
    String detail_;
};

// Appends to the builder and keeps what it already holds.
void format_to(StringBuilder& out, Error const& error);

// Errors of the shared-memory engine under the cross-mod bus; shown by name.
enum class EngineError : u8 { NoImports, NoAddress };
StringView engine_error_name(EngineError error);
void format_to(StringBuilder& out, EngineError error);

// Identifier forms used inside details and log lines.
String model_id_text(u64 model);    // "model 0x%016x"
String weapon_id_text(u32 weapon);  // "weapon 0x%08x"

}  // namespace zarvo
