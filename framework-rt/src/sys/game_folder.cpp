#include "sys/game_folder.h"

#include "link/host_link.h"

namespace zarvo {

WideString game_folder() {
    char16_t buffer[kModuleFileNameUnits];
    u32 length = ZARVO_LINK.module_file_name.get()(nullptr, buffer, kModuleFileNameUnits);
    WideString folder;
    // 520 or more means the path did not fit and was cut.
    if (length == 0 || length >= kModuleFileNameUnits) return folder;
    usize keep = 0;
    for (usize i = length; i > 0; --i) {
        if (buffer[i - 1] == u'\\' || buffer[i - 1] == u'/') {
            keep = i;
            break;
        }
    }
    for (usize i = 0; i < keep; ++i) folder.append(buffer[i]);
    return folder;
}

}  // namespace zarvo
