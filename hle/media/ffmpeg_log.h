#pragma once

namespace mox {

// Turns FFmpeg's own log off, once: the media layer's only messages are its diagnostic lines.
void silence_ffmpeg_log();

} // namespace mox
