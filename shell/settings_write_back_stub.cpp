// The settings write-back is not built yet: F11's save does nothing.
#include "shell/settings_write_back.h"

namespace mox {

void set_fullscreen_and_save(bool) {}

} // namespace mox
