# VARNELAR_ONLY: optional list of source paths (e.g. "engine/core;tests/engine/core") to
# configure only part of the tree, so that parallel work on other modules cannot break a build.
set(VARNELAR_ONLY "" CACHE STRING "Configure only these source paths (empty: everything)")

function(varnelar_wanted rel out)
  if(NOT VARNELAR_ONLY)
    set(${out} TRUE PARENT_SCOPE)
    return()
  endif()
  foreach(p ${VARNELAR_ONLY})
    string(FIND "${rel}/" "${p}/" a)
    string(FIND "${p}/" "${rel}/" b)
    if(a EQUAL 0 OR b EQUAL 0)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# Adds every immediate subfolder that has a CMakeLists.txt, so modules plug in by existing.
function(varnelar_add_subdirs)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${child})
    varnelar_wanted(${rel} wanted)
    if(wanted AND IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# Under an emulator (the arm64 build runs its tests in qemu) the GoogleTest cases get this many
# times their usual time limit.
set(VARNELAR_TIMEOUT_SCALE 1 CACHE STRING "Factor on the GoogleTest cases' time limit")

# varnelar_test(NAME name SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS l])
# One GoogleTest executable; every TEST becomes its own ctest case.
function(varnelar_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  math(EXPR timeout "300 * ${VARNELAR_TIMEOUT_SCALE}")
  math(EXPR discovery "60 * ${VARNELAR_TIMEOUT_SCALE}")
  gtest_discover_tests(${T_NAME}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES TIMEOUT ${timeout}
    DISCOVERY_TIMEOUT ${discovery})
endfunction()

# varnelar_bench(NAME name SOURCES ... LIBS ...)
function(varnelar_bench)
  if(NOT VARNELAR_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark)
endfunction()
