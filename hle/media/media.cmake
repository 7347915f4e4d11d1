# Music and movies (the FFmpeg decoders, sceAtrac3plus, sceMpeg), host audio and the sceSasCore registration
# (stand-ins until those handlers exist).
target_sources(mox_hle PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/atrac_handlers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/atrac_queries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/atrac_riff.cpp
  ${CMAKE_CURRENT_LIST_DIR}/atrac_slot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/atrac_support.cpp
  ${CMAKE_CURRENT_LIST_DIR}/audio_host_stub.cpp
  ${CMAKE_CURRENT_LIST_DIR}/disc_search.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ffmpeg_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/media_decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mpeg_decode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mpeg_setup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mpeg_source.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pmf_audio_decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/psmf_header.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sas_registration_stub.cpp)
target_link_libraries(mox_hle PRIVATE mox_ffmpeg)
