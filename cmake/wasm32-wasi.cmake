# Builds for WebAssembly (wasm32-wasi) with Debian's clang 14 and packages
# wasi-libc, libc++-14-dev-wasm32, libclang-rt-14-dev-wasm32 and lld-14:
#   cmake --workflow --preset web
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
set(CMAKE_SYSROOT /usr)
set(CMAKE_EXECUTABLE_SUFFIX .wasm)
# The WebAssembly C and C++ libraries instead of the build machine's. (The
# linker is told these too, and says they are unused.)
set(ZINS_WASI_C_INCLUDES "-nostdlibinc -idirafter /usr/include/wasm32-wasi")
# WebAssembly 1.0 alone (the MVP): every engine that the page runs the
# module in knows it, and a newer clang would by default emit operators
# (sign extension, bulk memory) that Firefox 60 and Safari 11 to 14 lack.
set(ZINS_WASM_FEATURES "-mcpu=mvp")
set(CMAKE_C_FLAGS_INIT "${ZINS_WASM_FEATURES} ${ZINS_WASI_C_INCLUDES} -Wno-unused-command-line-argument")
# WebAssembly of this clang has no exceptions: the C++ library aborts instead.
set(CMAKE_CXX_FLAGS_INIT "${ZINS_WASM_FEATURES} -isystem /usr/include/wasm32-wasi/c++/v1 ${ZINS_WASI_C_INCLUDES} \
-Wno-unused-command-line-argument -fno-exceptions")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
