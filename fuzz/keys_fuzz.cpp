// libFuzzer target: any text either fails to parse or parses to a binding
// whose printed form parses back to the same four bytes and text.
// Built and run by `make fuzz-smoke` and `make fuzz` (cmake/fuzz.cmake).

#include <cstddef>
#include <cstdint>

#include "keys/key_binding.h"
#include "keys/key_names.h"
#include "link/host_link.h"
#include "testing/native_host/fake_host.h"

using namespace zarvo;

namespace {

// A broken invariant must crash where libFuzzer sees it, not exit quietly.
void ZARVO_WINAPI trap() { __builtin_trap(); }
constinit AbortFn const kTrap = trap;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zarvo::testing::FakeHost::install();
    ZARVO_LINK.abort.cell = &kTrap;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    auto parsed = parse_binding(StringView(reinterpret_cast<char const*>(data), size));
    if (parsed.is_error()) return 0;
    KeyBinding binding = parsed.value();
    ZARVO_VERIFY(binding.key < kKeyCount);
    // A modifier key comes only from a lone modifier word.
    if (binding.key == kShiftKey || binding.key == kCtrlKey || binding.key == kAltKey)
        ZARVO_VERIFY(int(binding.ctrl) + int(binding.shift) + int(binding.alt) == 1 &&
                     (binding.key == kShiftKey ? binding.shift : binding.key == kCtrlKey ? binding.ctrl : binding.alt));

    String text = format_binding(binding);
    KeyBinding again = MUST(parse_binding(text.view()));
    ZARVO_VERIFY(again == binding);
    ZARVO_VERIFY(format_binding(again).view() == text.view());
    return 0;
}
