// A stand-in for the game's cheat-input handler and a caller that reaches it
// through a hook with known values in every argument register, in stack
// arguments and in every non-volatile register. The hook passes if the stub
// sees exactly what the caller passed, on the caller's own stack, and the
// caller gets the stub's result and its non-volatile registers back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zarvo::win_host {

inline constexpr std::size_t kStackArgCount = 6;
inline constexpr std::uint64_t kCheatInputResult = 0x5A52'564F'4E45'5854ULL;

struct Xmm {
    std::uint64_t low, high;
    bool operator==(Xmm const&) const = default;
};

// What the stub saw at entry (the last call, from any thread).
struct CheatInputRecord {
    std::uint64_t gpr[4];  // rcx, rdx, r8, r9
    Xmm xmm[4];            // xmm0..xmm3, all 128 bits
    std::uint64_t stack[kStackArgCount];  // [rsp+0x28], [rsp+0x30], ...
    std::uint64_t entry_rsp;
    std::uint64_t return_address;
    std::uint64_t calls;  // incremented atomically on every call
};
// cheat_input_stub.S writes these offsets.
static_assert(offsetof(CheatInputRecord, xmm) == 0x20);
static_assert(offsetof(CheatInputRecord, stack) == 0x60);
static_assert(offsetof(CheatInputRecord, entry_rsp) == 0x90);
static_assert(offsetof(CheatInputRecord, return_address) == 0x98);
static_assert(offsetof(CheatInputRecord, calls) == 0xA0);

// Inputs and outputs of one checked call.
struct RegisterCall {
    std::uint64_t gpr_args[4];
    Xmm xmm_args[4];
    std::uint64_t stack_args[kStackArgCount];
    std::uint64_t nonvolatile_in[8];  // rbx, rbp, rsi, rdi, r12, r13, r14, r15
    std::uint64_t nonvolatile_out[8];
    Xmm xmm_nonvolatile_in[10];  // xmm6..xmm15
    Xmm xmm_nonvolatile_out[10];
    std::uint64_t call_rsp;        // rsp at the call instruction
    std::uint64_t return_address;  // the address the call returns to
    std::uint64_t result;          // rax after the call
};
// cheat_input_stub.S reads and writes these offsets.
static_assert(offsetof(RegisterCall, xmm_args) == 0x20);
static_assert(offsetof(RegisterCall, stack_args) == 0x60);
static_assert(offsetof(RegisterCall, nonvolatile_in) == 0x90);
static_assert(offsetof(RegisterCall, nonvolatile_out) == 0xD0);
static_assert(offsetof(RegisterCall, xmm_nonvolatile_in) == 0x110);
static_assert(offsetof(RegisterCall, xmm_nonvolatile_out) == 0x1B0);
static_assert(offsetof(RegisterCall, call_rsp) == 0x250);
static_assert(offsetof(RegisterCall, return_address) == 0x258);
static_assert(offsetof(RegisterCall, result) == 0x260);

extern "C" {
extern CheatInputRecord zarvo_cheat_input_record;
// The stand-in handler: records its entry state, returns kCheatInputResult.
// Its address goes into cheat_input_next; it takes any arguments.
void zarvo_cheat_input_stub();
// Loads every register from call, calls target, stores what came back.
void zarvo_call_with_registers(void const* target, RegisterCall* call);
}

inline std::uint64_t cheat_input_stub_address() { return reinterpret_cast<std::uintptr_t>(&zarvo_cheat_input_stub); }

// Distinct values for every slot, different for every seed.
RegisterCall make_register_call(std::uint64_t seed);

// Calls target (a hook routed to the stub, or the stub itself) and lists
// every difference from a faithful pass-through; empty means it was one.
// Not for concurrent use: the stub keeps one record.
std::vector<std::string> call_through_and_check(void const* target, std::uint64_t seed);

}  // namespace zarvo::win_host
