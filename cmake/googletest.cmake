# GoogleTest for the unit and end-to-end tests. Included by the top-level
# CMakeLists.txt when the tests are built.
# A cross build cannot link the build machine's GoogleTest; it builds one
# from sources instead (Debian's libgtest-dev ships them).
set(ZINS_GTEST_SOURCE_DIR "" CACHE PATH
    "GoogleTest sources to build along, as /usr/src/googletest (empty: the installed one)")
if(ZINS_GTEST_SOURCE_DIR)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "wasm32")
    set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)  # WebAssembly has no threads
  endif()
  add_subdirectory(${ZINS_GTEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  set_target_properties(gtest gtest_main PROPERTIES COMPILE_WARNING_AS_ERROR OFF)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "wasm32")
    # WebAssembly has no dup and no temporary files to capture output in,
    # and with this clang no exceptions, which GoogleTest's build turns on.
    target_compile_definitions(gtest PUBLIC GTEST_HAS_STREAM_REDIRECTION=0)
    target_compile_options(gtest PRIVATE -fno-exceptions)
    target_compile_options(gtest_main PRIVATE -fno-exceptions)
  endif()
  if(NOT TARGET GTest::gtest_main)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)
