# Music and movies: the FFmpeg decoders against FFmpeg's own decodes of the committed fixtures, and the sceAtrac3plus
# and sceMpeg handlers over a temporary game directory.
add_library(mox_media_reference STATIC ${CMAKE_CURRENT_LIST_DIR}/media/media_reference.cpp)
target_link_libraries(mox_media_reference PUBLIC orvix_base mox_ffmpeg)
target_compile_definitions(mox_media_reference PRIVATE
  MOX_MEDIA_FIXTURE_DIR="${CMAKE_CURRENT_LIST_DIR}/media/fixtures/game")

mox_add_test(hle_media_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/media/atrac_handlers_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/media/media_decoder_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/media/mpeg_handlers_test.cpp
  LIBS mox_hle mox_media_reference orvix_test_harness mox_ffmpeg)

# A guest program that streams and loops the ATRAC3plus fixture and plays the PMF movie through its ring callback,
# run by MoxNative over the fixtures' game directory.
add_guest_test(media_calls_guest
  SOURCES ${MOX_GUEST_PROGRAMS_DIR}/media_calls.c
  FIXTURE ${CMAKE_CURRENT_LIST_DIR}/media/fixtures/game
  EXPECTED ${CMAKE_CURRENT_LIST_DIR}/media/guest/media_calls.expected)
