# mox_ffmpeg: the FFmpeg libraries that music and movies decode with (libavformat, libavcodec, libswresample,
# libswscale, libavutil). Linux takes Debian's packages through pkg-config; the Windows build takes the static
# libraries that scripts/build-ffmpeg-mingw installs under MOX_FFMPEG_MINGW_PREFIX.
add_library(mox_ffmpeg INTERFACE)
if(WIN32)
  set(MOX_FFMPEG_MINGW_PREFIX "$ENV{HOME}/.cache/moxnative/ffmpeg-mingw"
      CACHE PATH "Install prefix of scripts/build-ffmpeg-mingw")
  if(NOT EXISTS ${MOX_FFMPEG_MINGW_PREFIX}/include/libavcodec/avcodec.h)
    message(FATAL_ERROR "No FFmpeg for the Windows build under ${MOX_FFMPEG_MINGW_PREFIX}: run "
                        "scripts/build-ffmpeg-mingw (scripts/test does)")
  endif()
  target_include_directories(mox_ffmpeg SYSTEM INTERFACE ${MOX_FFMPEG_MINGW_PREFIX}/include)
  foreach(lib avformat avcodec swscale swresample avutil)
    target_link_libraries(mox_ffmpeg INTERFACE ${MOX_FFMPEG_MINGW_PREFIX}/lib/lib${lib}.a)
  endforeach()
  target_link_libraries(mox_ffmpeg INTERFACE bcrypt ws2_32 secur32)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(MOX_LIBAV REQUIRED IMPORTED_TARGET libavformat libavcodec libswresample libswscale libavutil)
  target_link_libraries(mox_ffmpeg INTERFACE PkgConfig::MOX_LIBAV)
endif()
