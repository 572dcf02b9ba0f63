// A mod's global with a constructor in a native test program: it runs
// before the test installs the host, so the program must end with a line
// that names the mistake rather than a crash that names nothing.
#include "support/string.h"
#include "testing/native_host/fake_host.h"

namespace {
zarvo::String g_greeting("hello");
}  // namespace

int main() {
    zarvo::testing::FakeHost::install();
    return g_greeting.is_empty() ? 1 : 0;
}
