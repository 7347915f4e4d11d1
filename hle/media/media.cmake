# Music and movies (the FFmpeg decoders, sceAtrac3plus, sceMpeg).
target_sources(mox_hle PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/atrac_handlers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/atrac_queries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/atrac_riff.cpp
  ${CMAKE_CURRENT_LIST_DIR}/atrac_slot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/atrac_support.cpp
  ${CMAKE_CURRENT_LIST_DIR}/disc_search.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ffmpeg_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/media_decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mpeg_decode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mpeg_setup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mpeg_source.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pmf_audio_decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/psmf_header.cpp)
target_link_libraries(mox_hle PRIVATE mox_ffmpeg)
# sceAudio's channels and the host audio mixer: submit and pump, resampling, the WAV capture, the audio log and the
# summary, and the mixer's switches.
target_sources(mox_hle PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/audio_calls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/audio_capture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/audio_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/audio_pump.cpp
  ${CMAKE_CURRENT_LIST_DIR}/audio_resample.cpp
  ${CMAKE_CURRENT_LIST_DIR}/audio_switches.cpp)
