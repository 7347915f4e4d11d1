# Guest programs of the kernel's services, one per family, each comparing its report with the one written from the
# kernel's rules. Without the time-slice tick guest time moves only through delays, checks and interrupts, so every
# time in the reports is exact. Switches that are read once are shown by a second run with the switch set. (A test's
# name, with "_guest", names its PSP module: at most 27 characters.)
set(kernel_guest_dir ${CMAKE_CURRENT_LIST_DIR}/kernel_guest)
foreach(family threads callbacks semaphores event_flags memory time modules)
  add_guest_test(kernel_${family}
    SOURCES ${MOX_GUEST_PROGRAMS_DIR}/kernel_${family}.c
    EXPECTED ${kernel_guest_dir}/kernel_${family}.expected
    ENV ORVIX_TIME_TICK_DISPATCHES=0)
endforeach()
add_guest_test(kernel_cb_before
  SOURCES ${MOX_GUEST_PROGRAMS_DIR}/kernel_callbacks.c
  DEFINES UMD_CALLBACKS_BEFORE_ACTIVATION=1
  EXPECTED ${kernel_guest_dir}/kernel_callbacks_before_activation.expected
  ENV ORVIX_TIME_TICK_DISPATCHES=0)
add_guest_test(kernel_threads_keep
  SOURCES ${MOX_GUEST_PROGRAMS_DIR}/kernel_threads.c
  EXPECTED ${kernel_guest_dir}/kernel_threads_keep.expected
  ENV ORVIX_TIME_TICK_DISPATCHES=0 MOX_EXIT_DELETE_KEEP=1)
add_guest_test(kernel_no_vblank
  SOURCES ${MOX_GUEST_PROGRAMS_DIR}/kernel_modules.c
  EXPECTED ${kernel_guest_dir}/kernel_modules_no_delay_vblank.expected
  ENV ORVIX_TIME_TICK_DISPATCHES=0 MOX_NO_DELAY_VBLANK=1)
