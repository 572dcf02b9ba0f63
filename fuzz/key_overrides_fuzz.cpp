// libFuzzer target: arbitrary text as a [keys] value. Either the whole value
// is refused (one warning, the defaults kept) or every binding it gives
// prints and parses back to itself, with no binding twice.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "shared/action_registry.h"
#include "support/utf.h"
#include "testing/native_host/fake_host.h"

using namespace zarvo;

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    static bool installed = [] {
        zarvo::testing::FakeHost::install();
        return true;
    }();
    (void)installed;
    {
        String value = utf8_lossy(StringView(reinterpret_cast<char const*>(data), size));
        ActionRegistry registry;
        Vector<String> warnings;
        Vector<KeyBinding> defaults;
        defaults.push(KeyBinding{true, false, false, 80});
        registry.register_action("act", std::move(defaults), {}, warnings);
        Config config;
        push_entry(config, "keys.act", value.view());
        auto effective = apply_key_overrides(registry, config, 1, warnings);
        if (effective.size() != 1) std::abort();
        Vector<KeyBinding> const& bindings = effective[0];
        if (!warnings.is_empty()) {
            if (warnings.size() != 1 || !warnings[0].view().starts_with("`keys.act` = ")) std::abort();
            if (bindings.size() != 1 || !(bindings[0] == KeyBinding{true, false, false, 80})) std::abort();
        } else {
            for (usize i = 0; i < bindings.size(); ++i) {
                for (usize j = i + 1; j < bindings.size(); ++j)
                    if (bindings[i] == bindings[j]) std::abort();
                String text = format_binding(bindings[i]);
                auto again = parse_binding(text.view());
                if (again.is_error() || !(again.value() == bindings[i])) std::abort();
            }
        }
    }
    return 0;
}
