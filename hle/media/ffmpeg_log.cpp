/*
 * Sets FFmpeg's process-wide log level to quiet, with a static's initializer limiting it to the
 * first call.
 */
#include "hle/media/ffmpeg_log.h"

extern "C" {
#include <libavutil/log.h>
}

namespace mox {

void silence_ffmpeg_log() {
    static const bool silenced = [] {
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    (void)silenced;
}

} // namespace mox
