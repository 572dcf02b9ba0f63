#include "lib/audio_failure.h"

#include "audio_backend/audio_backend.h"
#include "log/log.h"

namespace zarvo::soundtrack {

namespace {

void tell_broken(ModContext& context) {
    log_line(kAudioBrokeLine);
    (void)context.notify(kAudioBrokeNotice);
}

}  // namespace

void report_failed_start(ModContext& context, StringView path, i32 error) {
    // Asking uses up the news, so the answer is kept: the failure that broke the backend is still
    // logged, later ones are not.
    bool first_news = audio_backend::newly_broken();
    if (audio_backend::is_broken() && !first_news) return;
    log_format("velmora: mciSendStringW failed (err={}) for {}", error, path);
    if (first_news) tell_broken(context);
}

void report_if_audio_broke(ModContext& context) {
    if (audio_backend::newly_broken()) tell_broken(context);
}

}  // namespace zarvo::soundtrack
