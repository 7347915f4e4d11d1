# The table of (module, NID) pairs that the profile registers, checked against SHA-1 of the names.
mox_add_test(hle_registry_tests SOURCES profile_registry_test.cpp LIBS mox_hle mox_sha1)
