# The sceSasCore voice mixer: its state and configuration calls, VAG decoding, envelopes, the delay effect, the two
# render calls and the registration of its 21 handlers.
target_sources(mox_hle PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/sas_core.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sas_delay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sas_effect_calls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sas_mix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sas_registration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sas_render.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sas_vag.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sas_voice_calls.cpp)
