#include "hle/media/atrac_slot.h"

namespace mox {

void make_audio_decoder(std::unique_ptr<AudioDecoder>& out) { out = std::make_unique<AudioDecoder>(); }

void close_audio_decoder(AudioDecoder& decoder) { decoder.stream_index = -1; }

} // namespace mox
