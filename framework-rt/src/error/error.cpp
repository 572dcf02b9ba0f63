/*
 * Turns errors into the texts people read. The kind's number indexes a table of display texts, and
 * format_to fills in the detail for the kinds that has_detail names. Compile-time checks guard the
 * table's length and the form of its texts, but not their order.
 */
#include "error/error.h"

namespace zarvo {

namespace {

// Display texts, in declared order; "{}" is where the detail goes.
constexpr StringView kDisplay[] = {
    "not in game (no player yet)",
    "the entity no longer exists",
    "the game has no such model",
    "wrong kind of model",
    "the model is still streaming in",
    "the model did not stream in in time",
    "the game has no such weapon",
    "the ped has no inventory",
    "nothing found",
    "invalid argument: {}",
    "the game refused: {}",
    "not supported in this build yet: {}",
    "file error: {}",
    "no such mod or export (or the mod isn't running)",
    "the other mod is busy; try again",
    "failed: {}",
    "not ready yet",
};
// NotReady is 16, so 17 texts are required.
static_assert(sizeof(kDisplay) / sizeof(kDisplay[0]) == usize(Error::Kind::NotReady) + 1);

// The texts are formatted with the detail when the kind has one: each must
// take exactly one text field or none.
constexpr bool display_texts_take_the_detail() {
    FormatKind const detail[] = {FormatKind::Text};
    // A text passes with one argument or with none; whether that agrees with has_detail is not
    // compared.
    for (StringView text : kDisplay)
        if (check_format(text.data(), text.size(), detail, 1) != FormatProblem::None &&
            check_format(text.data(), text.size(), detail, 0) != FormatProblem::None)
            return false;
    return true;
}
static_assert(display_texts_take_the_detail());

}  // namespace

// Must name exactly the kinds whose text contains "{}".
bool Error::has_detail(Kind kind) {
    return kind == Kind::InvalidArgument || kind == Kind::GameRefused || kind == Kind::Unsupported ||
           kind == Kind::FileError || kind == Kind::Failed;
}

void format_to(StringBuilder& out, Error const& error) {
    StringView text = kDisplay[usize(error.kind())];
    if (Error::has_detail(error.kind())) {
        // InvalidArgument with the detail "seat" reads "invalid argument: seat".
        FormatArg const detail[] = {FormatArg(error.detail())};
        vformat_into(out, text, detail);
    } else {
        out.append(text);
    }
}

String Error::to_string() const {
    StringBuilder out;
    format_to(out, *this);
    return std::move(out).to_string();
}

StringView engine_error_name(EngineError error) {
    // Any value but NoImports reads as NoAddress, so a new enumerator needs its own case.
    return error == EngineError::NoImports ? StringView("NoImports") : StringView("NoAddress");
}

void format_to(StringBuilder& out, EngineError error) { out.append(engine_error_name(error)); }

// The width includes "0x": 18 leaves 16 digits.
String model_id_text(u64 model) { return format("model {:#018x}", model); }
String weapon_id_text(u32 weapon) { return format("weapon {:#010x}", weapon); }

}  // namespace zarvo
