/*
 * Calls a target with known values in the argument and nonvolatile registers and on the stack,
 * then checks that the stub at the end of the call saw the same values and that the caller got its
 * registers back. A seed fixes all values, so a failing call can be repeated exactly. The stub
 * writes into one global record, which is cleared before and copied after each call, so two checks
 * must not run at the same time. An empty list of problems means that everything matched.
 */
#include "cheat_input_stub.h"

#include <atomic>
#include <cstring>

#include "pe_image.h"

namespace zarvo::win_host {

// C linkage from the declaration: cheat_input_stub.S writes it.
CheatInputRecord zarvo_cheat_input_record = {};

namespace {

// Recognisable, never zero, different in every slot and in both xmm halves.
std::uint64_t pattern(std::uint64_t seed, std::uint64_t slot) {
    // The seed goes into the upper half and the slot into the lower: seed 1 and slot 1 give
    // 0xC0DE000101015B5B. Seeds below 0x10000 leave the leading C0DE intact.
    return 0xC0DE'0000'0000'0000ULL ^ (seed << 32) ^ (slot * 0x0101'0101ULL) ^ 0x5A5A;
}

// Copies the bits, as reading the integer through a double pointer would be undefined behaviour.
double as_double(std::uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

char const* const kNonvolatileNames[8] = {"rbx", "rbp", "rsi", "rdi", "r12", "r13", "r14", "r15"};
char const* const kArgumentNames[4] = {"rcx", "rdx", "r8", "r9"};

std::string xmm_text(Xmm value) { return pe::hex(value.high) + ":" + pe::hex(value.low); }

}  // namespace

// One slot counter runs through all the arrays, so a value that lands in the wrong register
// matches no other pattern of the call.
RegisterCall make_register_call(std::uint64_t seed) {
    RegisterCall call{};
    std::uint64_t slot = 1;
    for (auto& value : call.gpr_args) value = pattern(seed, slot++);
    // The low halves are real doubles, as a float argument would be.
    for (std::size_t i = 0; i < 4; ++i) {
        // Seed 1 gives 2.5, 2.75, 3.0 and 3.25, all of which a double holds exactly.
        double const number = 1.5 + static_cast<double>(seed) + static_cast<double>(i) * 0.25;
        std::memcpy(&call.xmm_args[i].low, &number, sizeof number);
        call.xmm_args[i].high = pattern(seed, slot++);
    }
    for (auto& value : call.stack_args) value = pattern(seed, slot++);
    for (auto& value : call.nonvolatile_in) value = pattern(seed, slot++);
    // Braces evaluate from left to right, so the two increments have a fixed order and each half
    // gets its own slot.
    for (auto& value : call.xmm_nonvolatile_in) value = {pattern(seed, slot++), pattern(seed, slot++)};
    return call;
}

std::vector<std::string> call_through_and_check(void const* target, std::uint64_t seed) {
    RegisterCall call = make_register_call(seed);
    // Clears only the fields before calls. The counter has to stay behind them in the record and
    // keeps its value from one check to the next.
    std::memset(&zarvo_cheat_input_record, 0, offsetof(CheatInputRecord, calls));
    // The counter is never reset, so the calls of this check are the difference from this value.
    std::uint64_t const calls_before = std::atomic_ref(zarvo_cheat_input_record.calls).load();
    zarvo_call_with_registers(target, &call);
    CheatInputRecord const seen = zarvo_cheat_input_record;

    std::vector<std::string> problems;
    // Collects each mismatch and goes on, so one run shows all the registers that went wrong.
    auto expect = [&](bool same, std::string const& what, std::string const& got, std::string const& wanted) {
        if (!same) problems.push_back(what + " is " + got + ", expected " + wanted);
    };
    std::uint64_t const calls = seen.calls - calls_before;
    expect(calls == 1, "stub call count", std::to_string(calls), "1");
    // If the stub was not reached, its record is all zeros and further comparisons would only add
    // noise. After more than one call the checks still run, on what the record then holds.
    if (calls == 0) return problems;
    for (std::size_t i = 0; i < 4; ++i)
        expect(seen.gpr[i] == call.gpr_args[i], std::string("stub's ") + kArgumentNames[i], pe::hex(seen.gpr[i]),
               pe::hex(call.gpr_args[i]));
    for (std::size_t i = 0; i < 4; ++i)
        expect(seen.xmm[i] == call.xmm_args[i], "stub's xmm" + std::to_string(i), xmm_text(seen.xmm[i]),
               xmm_text(call.xmm_args[i]) + " (" + std::to_string(as_double(call.xmm_args[i].low)) + ")");
    // The first four arguments travel in registers, so stack slot 0 is argument 5.
    for (std::size_t i = 0; i < kStackArgCount; ++i)
        expect(seen.stack[i] == call.stack_args[i], "stub's stack argument " + std::to_string(i + 5),
               pe::hex(seen.stack[i]), pe::hex(call.stack_args[i]));
    // A hook that jumps on leaves the stub exactly where a direct call would.
    expect(seen.entry_rsp == call.call_rsp - 8, "stub's entry rsp", pe::hex(seen.entry_rsp), pe::hex(call.call_rsp - 8));
    // A hook that calls the stub instead of jumping to it would leave its own return address here.
    expect(seen.return_address == call.return_address, "stub's return address", pe::hex(seen.return_address),
           pe::hex(call.return_address) + " (the caller's)");
    expect(call.result == kCheatInputResult, "result", pe::hex(call.result), pe::hex(kCheatInputResult));
    // The Windows x64 convention makes the callee preserve these registers, so any change is the
    // fault of the code that was called.
    for (std::size_t i = 0; i < 8; ++i)
        expect(call.nonvolatile_out[i] == call.nonvolatile_in[i], std::string(kNonvolatileNames[i]) + " after the call",
               pe::hex(call.nonvolatile_out[i]), pe::hex(call.nonvolatile_in[i]));
    // The ten entries are xmm6 to xmm15. Both halves are compared, as the convention preserves the
    // full 128 bits.
    for (std::size_t i = 0; i < 10; ++i)
        expect(call.xmm_nonvolatile_out[i] == call.xmm_nonvolatile_in[i], "xmm" + std::to_string(i + 6) + " after the call",
               xmm_text(call.xmm_nonvolatile_out[i]), xmm_text(call.xmm_nonvolatile_in[i]));
    return problems;
}

}  // namespace zarvo::win_host
