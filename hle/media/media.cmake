# ATRAC slots, host audio and the sceSasCore registration (stand-ins until the media handlers exist).
target_sources(mox_hle PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/atrac_slot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/audio_host_stub.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sas_registration_stub.cpp)
