#pragma once

namespace orvix {

// The whole life of the program: start-up, the run, the end-of-run reports. Returns the exit code: 0 after the run,
// 1 when an exception ended it.
int moxnative_main(int argc, char** argv);

} // namespace orvix
