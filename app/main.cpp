/*
 * Hands the process arguments to moxnative_main and returns its exit code.
 */
#include "app/startup.h"

int main(int argc, char** argv) { return orvix::moxnative_main(argc, argv); }
