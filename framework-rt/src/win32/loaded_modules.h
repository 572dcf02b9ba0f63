// Finding modules already loaded in the process and reading their export
// tables in memory. Nothing here ever loads a module.
#pragma once

#include "support/optional.h"
#include "support/string_view.h"

namespace zarvo {

// Base of the loaded module whose base name equals `name` after ASCII case
// folding (no path, no extension added).
Optional<uptr> find_loaded_module(StringView name);

// Address of the named export (case-sensitive), following up to five levels
// of forwarders into modules that are already loaded.
Optional<uptr> find_export(uptr module_base, StringView function);

// SizeOfImage of the PE32+ image mapped at `base`, when its headers read
// right; only the first page (0x1000 bytes) is read, and it must be mapped.
Optional<u64> mapped_image_size(uptr base);

// kernelbase.dll first, where kernel32's forwarders lead, then kernel32.dll.
Optional<uptr> find_kernel_function(StringView function);

}  // namespace zarvo
