// The store.txt and settings.toml texts the storage benchmarks load, native
// and under Wine alike.
#pragma once

#include <cstddef>
#include <string>

#include "storage/saved_settings.h"

namespace zarvo::bench {

// `keys` keys of `value_bytes` bytes each.
inline std::string store_file(size_t keys, size_t value_bytes) {
    std::string text = "# Zarvo store 1\n";
    for (size_t i = 0; i < keys; ++i) text += "key" + std::to_string(i) + "\t" + std::string(value_bytes, 'v') + "\n";
    return text;
}

// One key in each of `sections` sections.
inline std::string sections_file(size_t sections) {
    std::string text(kSavedSettingsHeader.data(), kSavedSettingsHeader.size());
    for (size_t i = 0; i < sections; ++i)
        text += "\n[mod.s" + std::to_string(i) + "]\nvalue = \"" + std::to_string(i) + "\"\n";
    return text;
}

// `keys` keys of `value_bytes` bytes each in one section.
inline std::string keys_file(size_t keys, size_t value_bytes) {
    std::string text(kSavedSettingsHeader.data(), kSavedSettingsHeader.size());
    text += "[mod]\n";
    for (size_t i = 0; i < keys; ++i)
        text += "k" + std::to_string(i) + " = \"" + std::string(value_bytes, 'v') + "\"\n";
    return text;
}

}  // namespace zarvo::bench
