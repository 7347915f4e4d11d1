// The program has no window yet: creating and binding it does nothing.
#include "shell/main_window.h"

namespace mox {

void create_main_window() {}
void rebind_present_window() {}

} // namespace mox
