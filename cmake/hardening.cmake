# The hardening that distributions build with, on by default
# (ZINS_HARDENING): a stack protector, stack clash protection, fortified
# C library calls, read-only relocations bound at start-up and a
# position-independent program, so that the project's own builds and
# package carry what a distribution's would. Included by the top-level
# CMakeLists.txt before any target is made.
#
# What each kind of target gets:
#  - Linux with GCC or clang: all of the above; a static program is linked
#    -static-pie where the toolchain's C library has the start-up code for
#    it (glibc's rcrt1.o), and plain -static where it has not, which
#    configuring says.
#  - Windows (mingw-w64): the stack protector and fortified calls, both
#    linked in statically from libssp; the linker's defaults already give
#    ASLR (dynamic base, high entropy) and DEP. ELF's RELRO and PIE do not
#    apply there.
#  - WebAssembly: none; the module's memory is the runtime's to guard.
#
# A distribution's own flags win: where CMAKE_CXX_FLAGS defines
# _FORTIFY_SOURCE already (dpkg-buildflags does), it is not defined again.
option(ZINS_HARDENING "Build with a stack protector, fortified calls, RELRO and PIE" ON)

set(ZINS_STATIC_LINK_OPTION -static)
set(ZINS_STATIC_PIE_LINK_OPTIONS "")
if(NOT ZINS_HARDENING OR CMAKE_SYSTEM_PROCESSOR STREQUAL "wasm32")
  return()
endif()

include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
include(CheckPIESupported)

# Adds each compile option in ARGN that the compiler takes, for every
# target from here on.
function(zins_add_compile_options_if_taken)
  foreach(option IN LISTS ARGN)
    string(MAKE_C_IDENTIFIER "ZINS_TAKES${option}" result)
    check_cxx_compiler_flag(${option} ${result})
    if(${result})
      add_compile_options(${option})
    endif()
  endforeach()
endfunction()

zins_add_compile_options_if_taken(-fstack-protector-strong)
if(ZINS_TAKES_fstack_protector_strong)
  # Linked with it too, the driver brings the protector's runtime where the
  # C library has none of its own (mingw-w64's libssp).
  add_link_options(-fstack-protector-strong)
endif()
if(NOT WIN32)
  # Probes the stack a page at a time; GCC and clang know it only on some
  # processors.
  zins_add_compile_options_if_taken(-fstack-clash-protection)
endif()
# Fortified calls need the optimiser, which a debug build goes without.
if(NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
endif()

if(WIN32)
  return()
endif()

check_linker_flag(CXX "LINKER:-z,relro,-z,now" ZINS_LINKER_BINDS_NOW)
if(ZINS_LINKER_BINDS_NOW)
  add_link_options("LINKER:-z,relro,-z,now")
endif()
check_pie_supported(LANGUAGES CXX OUTPUT_VARIABLE pie_problem)
if(CMAKE_CXX_LINK_PIE_SUPPORTED)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
else()
  message(STATUS "Hardening: ${CMAKE_CXX_COMPILER} links no position-independent program here: "
                 "${pie_problem}")
endif()
if(ZINS_STATIC AND CMAKE_CXX_LINK_PIE_SUPPORTED)
  # A static program that is position independent needs start-up code that
  # relocates it; the check links one to see whether the C library has it.
  check_linker_flag(CXX -static-pie ZINS_LINKS_STATIC_PIE)
  if(ZINS_LINKS_STATIC_PIE)
    set(ZINS_STATIC_LINK_OPTION -static-pie)
    # The start-up code relocates every pointer of the C and C++ runtimes'
    # data (about 1,350): packed relative relocations (glibc 2.36 and
    # binutils 2.38 on) take a third less time for that than ELF's own.
    check_linker_flag(CXX "LINKER:-z,pack-relative-relocs" ZINS_LINKER_PACKS_RELOCATIONS)
    if(ZINS_LINKER_PACKS_RELOCATIONS)
      set(ZINS_STATIC_PIE_LINK_OPTIONS "LINKER:-z,pack-relative-relocs")
    endif()
  else()
    message(STATUS "Hardening: ${CMAKE_CXX_COMPILER} links no static-pie program; "
                   "the static program is at a fixed address")
  endif()
endif()
