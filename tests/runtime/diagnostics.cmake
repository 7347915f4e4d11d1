# The profile-window and diagnostic modes of the run loop: the mode choice, the ring of recent dispatches, the traces
# and the game probes.
mox_add_test(runtime_run_modes_tests SOURCES run_modes_test.cpp LIBS orvix_test_harness)
