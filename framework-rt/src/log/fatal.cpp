// The fatal-error handler: the one place unrecoverable errors end.
#include <atomic>

#include "link/host_link.h"
#include "log/log.h"
#include "support/panic.h"

namespace zarvo {

namespace {

// A mod's own threads (the soundtrack's audio worker) run beside the home
// thread: the first to fail writes the one fatal line and aborts, any other
// parks without a second line.
constinit std::atomic<bool> g_panicking{false};

[[noreturn]] void park() {
    for (;;) {
        if (auto sleep = ZARVO_LINK.sleep.get_or_null())
            sleep(1);
        else
            __builtin_ia32_pause();
    }
}

}  // namespace

void panic_at(char const* file, u32 line, u32 column, char const* message, usize message_len) {
    if (g_panicking.exchange(true, std::memory_order_acq_rel)) park();
    char text[512];
    usize kept = format_fixed(text, sizeof text, "panicked at {}:{}:{}:\n{}", StringView::from_c_string(file), line,
                              column, StringView(message, message_len));
    log_fatal(StringView(text, kept));
    if (auto abort = ZARVO_LINK.abort.get_or_null()) abort();
    // The host's abort returned: park this thread for good.
    park();
}

}  // namespace zarvo
