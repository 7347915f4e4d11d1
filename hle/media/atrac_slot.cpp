#include "hle/media/atrac_slot.h"

namespace mox {

void reset_atrac_slot(AtracSlot& slot) {
    close_audio_decoder(slot.decoder);
    slot = AtracSlot{}; // the fresh record's decoder replaces, and destroys, the old one
}

} // namespace mox
