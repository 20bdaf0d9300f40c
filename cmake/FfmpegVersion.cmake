# The video passes use -fps_mode, which ffmpeg has since 5.1: with an older one every input
# would fail, so configuring stops instead. Included by the build; also runs alone, for its test:
#   cmake -DQUILLON_FFMPEG=PROGRAM -P cmake/FfmpegVersion.cmake
set(QUILLON_FFMPEG_MINIMUM 5.1)

function(quillon_check_ffmpeg_version program)
  execute_process(COMMAND ${program} -version OUTPUT_VARIABLE text RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Could not run '${program} -version' (${status}).")
  endif()
  # Releases say "ffmpeg version 5.1.9-0+deb12u1" or "ffmpeg version n6.0".
  if(text MATCHES "^ffmpeg version n?([0-9]+)\\.([0-9]+)")
    set(version ${CMAKE_MATCH_1}.${CMAKE_MATCH_2})
    if(version VERSION_LESS QUILLON_FFMPEG_MINIMUM)
      message(FATAL_ERROR "Quillon needs ffmpeg ${QUILLON_FFMPEG_MINIMUM} or later (its video passes use "
        "-fps_mode), but ${program} is ffmpeg ${version}. Install a newer ffmpeg, or name one with "
        "-DQUILLON_FFMPEG=PATH and its ffprobe with -DQUILLON_FFPROBE=PATH.")
    endif()
    message(STATUS "ffmpeg ${version}: ${program}")
  else()
    # A build from FFmpeg's development tree says "N-<number>-g<commit>" and has the option.
    string(REGEX MATCH "^[^\n]*" first_line "${text}")
    message(WARNING "Cannot tell the version of ${program} from '${first_line}'; taken as ${QUILLON_FFMPEG_MINIMUM} or later.")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  quillon_check_ffmpeg_version(${QUILLON_FFMPEG})
endif()
