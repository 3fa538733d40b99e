# merrow_add_test(<target> LABEL <folder> SOURCES ... [LIBS ...] [REALTIME]
#                 [BY_SUITE] [COST <n>] [ENVIRONMENT VAR=value ...])
#
# One GoogleTest executable whose cases CTest lists one by one, labelled with
# the folder it tests. REALTIME marks a suite that runs for seconds of wall
# clock at a format's real rate; the default run leaves it out. ENVIRONMENT
# is set for each of its cases. COST is CTest's cost of each: a parallel
# CTest that has timed nothing yet (a fresh clone) starts the costliest
# first.
#
# BY_SUITE lists one CTest test per GoogleTest suite instead, its cases run
# in one process (cmake/MerrowSuiteTests.cmake). A sanitized test process
# costs a second or two before and after its case (the libraries loaded, the
# codec pack's test encodes, the leak check): for the many short cases that
# cost was most of the run. One case of such a binary is run with
# --gtest_filter.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=gold MERROW_LINKER_GOLD)

function(merrow_add_test target)
  cmake_parse_arguments(T "REALTIME;NO_MAIN;BY_SUITE" "LABEL;TIMEOUT;COST" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  if(NOT T_LABEL)
    message(FATAL_ERROR "merrow_add_test(${target}): LABEL is required")
  endif()
  find_package(GTest REQUIRED)
  add_executable(${target} ${T_SOURCES})
  if(T_NO_MAIN)
    target_link_libraries(${target} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock Threads::Threads)
  else()
    target_link_libraries(${target} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock merrow_gtest_main Threads::Threads)
  endif()
  # CTest starts a process for every test. A test program linked
  # position-dependent starts without the dynamic loader relocating the
  # three quarters of a million addresses an ASan build holds (a fifth of an
  # empty start); ThreadSanitizer's memory layout wants position-independent
  # programs, so its build keeps them. gold links them in half the time of
  # the default linker.
  if(NOT MERROW_TSAN)
    target_link_options(${target} PRIVATE -no-pie)
  endif()
  if(MERROW_LINKER_GOLD)
    target_link_options(${target} PRIVATE -fuse-ld=gold)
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
  if(T_BY_SUITE)
    # Listed at CTest time, once per build of the executable, as
    # gtest_discover_tests does in its PRE_TEST mode.
    string(CONCAT include_text
           "set(MERROW_SUITE_TARGET [==[${target}]==])\n"
           "set(MERROW_SUITE_EXECUTABLE [==[$<TARGET_FILE:${target}>]==])\n"
           "set(MERROW_SUITE_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==])\n"
           "set(MERROW_SUITE_TIMEOUT ${T_TIMEOUT})\n"
           "include([==[${PROJECT_SOURCE_DIR}/cmake/MerrowSuiteTests.cmake]==])\n")
    file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake CONTENT "${include_text}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)
  else()
    include(GoogleTest)
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 120
      TEST_LIST ${target}_TESTS
      PROPERTIES TIMEOUT ${T_TIMEOUT})
  endif()
  # A list of labels cannot pass through PROPERTIES (its ";" splits it into
  # property names), so they are set after discovery, at CTest time.
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake
       "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${labels}\")\nendif()\n")
  if(T_ENVIRONMENT)
    file(APPEND ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake
         "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES ENVIRONMENT \"${T_ENVIRONMENT}\")\nendif()\n")
  endif()
  if(T_COST)
    file(APPEND ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake
         "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES COST ${T_COST})\nendif()\n")
  endif()
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
endfunction()

# merrow_link_ffmpeg(<target> [PUBLIC] [MODULES ...])
#
# FFmpeg's libraries (all four, or the pkg-config modules named), linked
# only into tests and benchmarks as an outside oracle; PUBLIC for a library
# whose users call FFmpeg too.
function(merrow_link_ffmpeg target)
  cmake_parse_arguments(L "PUBLIC" "" "MODULES" ${ARGN})
  if(NOT L_MODULES)
    set(L_MODULES libavformat libavcodec libswscale libavutil)
  endif()
  string(REPLACE ";" "_" key "${L_MODULES}")
  string(TOUPPER "MERROW_FFMPEG_${key}" prefix)
  if(NOT TARGET PkgConfig::${prefix})
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET GLOBAL ${L_MODULES})
  endif()
  if(L_PUBLIC)
    target_link_libraries(${target} PUBLIC PkgConfig::${prefix})
  else()
    target_link_libraries(${target} PRIVATE PkgConfig::${prefix})
  endif()
endfunction()

# merrow_add_library(<folder> [DEPS ...] [EXCLUDE_DIRS ...])
#
# The static library of one subsystem folder: every .cpp of the folder and of
# its sub-folders but those named in EXCLUDE_DIRS (relative to the folder:
# programs whose main must stay out of the library). New files need no CMake
# edit.
function(merrow_add_library folder)
  cmake_parse_arguments(L "" "" "DEPS;EXCLUDE_DIRS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(dir IN LISTS L_EXCLUDE_DIRS)
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${dir}/")
  endforeach()
  if(NOT sources)
    # A folder whose first sources have not landed yet.
    add_library(${folder} INTERFACE)
    target_link_libraries(${folder} INTERFACE ${L_DEPS} Threads::Threads)
    return()
  endif()
  add_library(${folder} STATIC ${sources})
  target_link_libraries(${folder} PUBLIC ${L_DEPS} Threads::Threads)
endfunction()

# merrow_add_test_folder(<label> [LIBS ...] [SUPPORT_DIRS ...] [ORACLE]
#                        [ORACLE_SOURCES ...] [FFMPEG ...])
#
# The tests of one folder: every *_test.cpp becomes part of <label>_tests,
# every *_realtime_test.cpp part of <label>_realtime_tests (CTest label
# "realtime" as well). <label>_tests and <label>_oracle_tests (below) list
# a CTest test per suite (BY_SUITE), the real-time binary one per case.
# SUPPORT_DIRS names support folders of other test folders (relative to
# tests/) whose sources are linked in too.
#
# FFmpeg is linked only where it judges our output: all of it pulls in some
# 140 shared libraries, and CTest starts a process for every test.
# ORACLE links it, with the outside judges of tests/support, into every test
# binary of the folder. ORACLE_SOURCES names the test files of the folder
# that call it; they make up <label>_oracle_tests, and the others stay
# without it. FFMPEG names the FFmpeg libraries (pkg-config modules) that
# the folder's shared support code calls, linked into every binary of the
# folder.
function(merrow_add_test_folder label)
  cmake_parse_arguments(F "ORACLE" "" "LIBS;SUPPORT_DIRS;ORACLE_SOURCES;FFMPEG" ${ARGN})
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB realtime CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_realtime_test.cpp)
  set(plain ${all})
  if(realtime)
    list(REMOVE_ITEM plain ${realtime})
  endif()
  set(oracle)
  foreach(name IN LISTS F_ORACLE_SOURCES)
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${name})
      message(FATAL_ERROR "merrow_add_test_folder(${label}): ORACLE_SOURCES names ${name}, which is not there")
    endif()
    list(APPEND oracle ${CMAKE_CURRENT_SOURCE_DIR}/${name})
  endforeach()
  if(oracle)
    list(REMOVE_ITEM plain ${oracle})
  endif()
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
  foreach(dir IN LISTS F_SUPPORT_DIRS)
    file(GLOB more CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*.cpp)
    list(APPEND support ${more})
  endforeach()
  set(judges)
  if(F_ORACLE)
    set(judges merrow_test_oracle)
  endif()
  set(targets)
  if(plain)
    merrow_add_test(${label}_tests LABEL ${label} BY_SUITE SOURCES ${plain} ${support} LIBS ${F_LIBS} ${judges})
    list(APPEND targets ${label}_tests)
  endif()
  if(oracle)
    merrow_add_test(${label}_oracle_tests LABEL ${label} BY_SUITE SOURCES ${oracle} ${support} LIBS ${F_LIBS} merrow_test_oracle)
    list(APPEND targets ${label}_oracle_tests)
  endif()
  if(realtime)
    merrow_add_test(${label}_realtime_tests LABEL ${label} REALTIME SOURCES ${realtime} ${support}
                    LIBS ${F_LIBS} ${judges})
    list(APPEND targets ${label}_realtime_tests)
  endif()
  if(F_FFMPEG)
    foreach(target IN LISTS targets)
      merrow_link_ffmpeg(${target} MODULES ${F_FFMPEG})
    endforeach()
  endif()
  set(${label}_TEST_TARGETS ${targets} PARENT_SCOPE)
endfunction()

# merrow_add_fuzz(<target> SOURCES ... [LIBS ...])
#
# A libFuzzer target beside the tests, built only with MERROW_BUILD_FUZZ
# (clang, scripts/fuzz.sh configures it) and never run by CTest. The whole
# build is then instrumented for the fuzzer's coverage; the target itself is
# linked with the fuzzer's main, AddressSanitizer and
# UndefinedBehaviorSanitizer, and lands in <build>/fuzz/. The custom target
# "fuzz_targets" builds every one.
if(MERROW_BUILD_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

function(merrow_add_fuzz target)
  cmake_parse_arguments(Z "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT MERROW_BUILD_FUZZ)
    return()
  endif()
  add_executable(${target} ${Z_SOURCES})
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${target} PRIVATE ${Z_LIBS} Threads::Threads)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  if(NOT TARGET fuzz_targets)
    add_custom_target(fuzz_targets)
  endif()
  add_dependencies(fuzz_targets ${target})
endfunction()
