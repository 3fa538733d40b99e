# merrow_add_test(<target> LABEL <folder> SOURCES ... [LIBS ...] [REALTIME])
#
# One GoogleTest executable whose cases CTest lists one by one, labelled with
# the folder it tests. REALTIME marks a suite that runs for seconds of wall
# clock at a format's real rate; the default run leaves it out.
function(merrow_add_test target)
  cmake_parse_arguments(T "REALTIME;NO_MAIN" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    message(FATAL_ERROR "merrow_add_test(${target}): LABEL is required")
  endif()
  find_package(GTest REQUIRED)
  add_executable(${target} ${T_SOURCES})
  if(T_NO_MAIN)
    target_link_libraries(${target} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock Threads::Threads)
  else()
    target_link_libraries(${target} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  endif()
  target_compile_definitions(${target} PRIVATE
    MERROW_TEST_OUTPUT_DIR="${MERROW_TEST_OUTPUT_DIR}"
    MERROW_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    MERROW_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set(labels ${T_LABEL})
  if(T_REALTIME)
    list(APPEND labels realtime)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  include(GoogleTest)
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS "${labels}" TIMEOUT ${T_TIMEOUT})
endfunction()

# FFmpeg's libraries, linked only into tests as an outside oracle.
function(merrow_link_ffmpeg target)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(MERROW_FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libavutil)
  target_link_libraries(${target} PRIVATE PkgConfig::MERROW_FFMPEG)
endfunction()
