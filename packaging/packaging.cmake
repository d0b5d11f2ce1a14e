# Installing and packaging the program: the install rules (program, manual
# page, changelog, copyright) and a Debian package through CPack. Included
# by the top-level CMakeLists.txt.
include(GNUInstallDirs)
# The package's maintainer, as a Debian source package takes it: from
# DEBFULLNAME and DEBEMAIL where both are set when configuring.
set(maintainer "zinsrechner developers <zinsrechner@example.org>")
if(DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
  set(maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
endif()
set(ZINS_PACKAGE_MAINTAINER "${maintainer}"
    CACHE STRING "Maintainer of the Debian package, as: name <address>")

# The manual page and the changelog are installed gzipped at the highest
# level, with no name or time stamp in the header, so the bytes are the
# same on every build.
function(zins_gzip source output)
  add_custom_command(OUTPUT ${output} COMMAND gzip -9 -n -c ${source} > ${output} DEPENDS ${source})
endfunction()
# The manual page names the version it describes; a release changes both.
file(STRINGS ${PROJECT_SOURCE_DIR}/doc/zinsrechner.1 manual_title REGEX "^\\.TH " LIMIT_COUNT 1)
if(NOT manual_title MATCHES "\"zinsrechner ${PROJECT_VERSION}\"")
  message(FATAL_ERROR "doc/zinsrechner.1 describes another version than ${PROJECT_VERSION}: ${manual_title}")
endif()
# The version this build says it is: the release, or the commit after it
# (cmake/version.cmake). The installed manual page's header names it.
include(cmake/version.cmake)
zins_version(${PROJECT_SOURCE_DIR} ${PROJECT_VERSION} ZINS_VERSION ZINS_COMMIT_EPOCH)
message(STATUS "Building zinsrechner ${ZINS_VERSION}")
# On Windows the program's properties say what it is and its version: a
# version resource. A build after a release is marked as a pre-release.
if(WIN32)
  enable_language(RC)
  set(ZINS_FILE_FLAGS 0)
  if(NOT ZINS_VERSION STREQUAL PROJECT_VERSION)
    set(ZINS_FILE_FLAGS VS_FF_PRERELEASE)
  endif()
  configure_file(packaging/windows/zinsrechner.rc.in zinsrechner.rc @ONLY)
  target_sources(zinsrechner PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/zinsrechner.rc)
endif()
# A build after a release names its own version, whose commit date takes
# the date's place: the footer of an 80-column terminal then has room for
# the whole version (the date in the middle would cover its end).
file(READ ${PROJECT_SOURCE_DIR}/doc/zinsrechner.1 manual)
if(NOT ZINS_VERSION STREQUAL PROJECT_VERSION)
  string(REGEX REPLACE "(\n|^)\\.TH ZINSRECHNER 1 [^ ]+ \"zinsrechner ${PROJECT_VERSION}\""
         "\\1.TH ZINSRECHNER 1 \"\" \"zinsrechner ${ZINS_VERSION}\"" manual "${manual}")
endif()
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/zinsrechner.1 CONTENT "${manual}" @ONLY)
include(packaging/changelog.cmake)
zins_debian_changelog(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${CMAKE_CURRENT_BINARY_DIR}/changelog
                      "${ZINS_PACKAGE_MAINTAINER}" ${PROJECT_VERSION} ${ZINS_VERSION}
                      "${ZINS_COMMIT_EPOCH}" "")
zins_gzip(${CMAKE_CURRENT_BINARY_DIR}/zinsrechner.1 zinsrechner.1.gz)
zins_gzip(${CMAKE_CURRENT_BINARY_DIR}/changelog changelog.gz)

install(TARGETS zinsrechner RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (cmake --install --strip, and the package) also drops
# the compilers' version notes, which nothing reads at run time.
if(CMAKE_OBJCOPY AND NOT WIN32)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:zinsrechner>\")
    endif()")
endif()
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zinsrechner.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# A program linked statically (the release's, for every platform) holds
# code of other projects: NOTICES, written from the linker's map after each
# link, says which, with their versions, sources and licenses
# (packaging/notices.cmake), and the copyright file installed beside it
# names them too. A program linked dynamically holds nothing of theirs
# but fast_float's code, as a distribution's package tells it.
set(copyright_file ${PROJECT_SOURCE_DIR}/packaging/debian/copyright)
set(map_file ${CMAKE_CURRENT_BINARY_DIR}/zinsrechner.map)
set(ZINS_NOTICES "")
set(notices_files "")
if(ZINS_STATIC OR WIN32 OR CMAKE_SYSTEM_PROCESSOR STREQUAL "wasm32")
  include(CheckLinkerFlag)
  check_linker_flag(CXX -Wl,-Map=${CMAKE_CURRENT_BINARY_DIR}/check.map ZINS_LINKER_WRITES_MAP)
endif()
if(ZINS_LINKER_WRITES_MAP)
  target_link_options(zinsrechner PRIVATE -Wl,-Map=${map_file})
  set(ZINS_NOTICES ${CMAKE_CURRENT_BINARY_DIR}/NOTICES)
  if(WIN32)
    set(held_by "The program zinsrechner.exe")
  elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL "wasm32")
    set(held_by "The program zinsrechner.wasm, and zinsrechner.js made from it,")
  else()
    set(held_by "The program zinsrechner")
    set(copyright_file ${CMAKE_CURRENT_BINARY_DIR}/copyright)
  endif()
  add_custom_command(OUTPUT ${ZINS_NOTICES} ${ZINS_NOTICES}.gz ${CMAKE_CURRENT_BINARY_DIR}/copyright
    COMMAND ${CMAKE_COMMAND} -DMAP=${map_file} "-DPROGRAM=${held_by}" -DVERSION=${ZINS_VERSION}
            "-DCONTACT=${ZINS_PACKAGE_MAINTAINER}" -DFAST_FLOAT_DIR=${FastFloat_DIR}
            -DFAST_FLOAT_VERSION=${FastFloat_VERSION} -DOUTPUT=${ZINS_NOTICES}
            -DCOPYRIGHT_IN=${PROJECT_SOURCE_DIR}/packaging/debian/copyright
            -DCOPYRIGHT_OUT=${CMAKE_CURRENT_BINARY_DIR}/copyright
            -P ${PROJECT_SOURCE_DIR}/packaging/notices.cmake
    COMMAND gzip -9 -n -f -k ${ZINS_NOTICES}
    DEPENDS zinsrechner packaging/notices.cmake packaging/built_using.cmake packaging/debian/copyright
    COMMENT "Writing what zinsrechner holds of other projects: NOTICES"
    VERBATIM)
  set(notices_files ${ZINS_NOTICES}.gz)
  if(NOT WIN32 AND NOT CMAKE_SYSTEM_PROCESSOR STREQUAL "wasm32")
    install(FILES ${ZINS_NOTICES}.gz DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/zinsrechner)
  endif()
endif()
# The documents that go with the program: its manual page, its changelog
# and, for a static program, its notices.
add_custom_target(documentation ALL DEPENDS zinsrechner.1.gz changelog.gz ${notices_files})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz ${copyright_file}
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/zinsrechner)
# The lintian overrides mean something only inside the package: a source
# install leaves them out. The tag a static program raises depends on how
# the toolchain links it.
set(static_override "")
set(static_reason "# Linked statically on purpose: without the dynamic loader and the C++
# runtime's start-up, a whole run takes about 63,000 instructions instead of
# about 1.7 million. The program uses nothing but the C and C++ runtimes.")
if(ZINS_STATIC AND ZINS_STATIC_LINK_OPTION STREQUAL "-static-pie")
  set(static_override "${static_reason}
# It is linked static-pie (position independent, for address space layout
# randomisation): an ELF file of type DYN that needs no shared library,
# which lintian takes for a shared library without its prerequisites.
zinsrechner: shared-library-lacks-prerequisites [usr/bin/zinsrechner]
")
elseif(ZINS_STATIC)
  set(static_override "${static_reason}
# The toolchain's C library has no start-up code for a static
# position-independent program, so it is linked at a fixed address.
zinsrechner: statically-linked-binary [usr/bin/zinsrechner]
")
endif()
file(READ packaging/lintian-overrides common_overrides)
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/lintian-overrides
     CONTENT "${static_override}${common_overrides}")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME zinsrechner
        COMPONENT debian EXCLUDE_FROM_ALL)

# A Debian package: cpack -G DEB in the build folder. The packager names
# the maintainer with -DZINS_PACKAGE_MAINTAINER="name <address>".
set(CPACK_PACKAGE_NAME zinsrechner)
# Without a Debian revision: a distribution's package of the same tree is
# VERSION-1 and up, so the project's static package and a distribution's
# dynamic one never share a name and a version.
set(CPACK_PACKAGE_VERSION ${ZINS_VERSION})
set(CPACK_PACKAGE_VENDOR "the zinsrechner developers")
set(CPACK_PACKAGE_CONTACT "${ZINS_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "simple interest in a German console dialogue")
set(CPACK_PACKAGE_DESCRIPTION "zinsrechner asks for a capital in Deutsche Mark, an interest rate in
percent and a number of days, and writes the simple interest for that many
days in a 360-day year. Its screen, its six-digit number format and the way
it reads numbers are fixed to the byte: Windows-1252 text with CR LF line
ends, on a terminal, a file or a pipe alike.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A cross-built package is for the architecture that the compiler builds
# for, which dpkg-architecture names from the compiler's GNU triplet
# (CPack would take the build machine's).
# A build whose compiler is another architecture's (armhf's program, made
# by armel's compiler for ARMv6) names the package's in
# ZINS_DEBIAN_ARCHITECTURE.
set(ZINS_DEBIAN_ARCHITECTURE "" CACHE STRING
    "The Debian architecture of the package, where not the compiler's own")
if(ZINS_DEBIAN_ARCHITECTURE)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${ZINS_DEBIAN_ARCHITECTURE})
elseif(CMAKE_CROSSCOMPILING AND NOT WIN32)
  find_program(ZINS_DPKG_ARCHITECTURE dpkg-architecture)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine OUTPUT_VARIABLE triplet
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(ZINS_DPKG_ARCHITECTURE AND triplet)
    execute_process(COMMAND ${ZINS_DPKG_ARCHITECTURE} -t ${triplet} -q DEB_HOST_ARCH
                    OUTPUT_VARIABLE architecture OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(architecture)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${architecture})
  else()
    message(WARNING "dpkg-architecture cannot tell the Debian architecture of ${triplet}: "
                    "a package made here would name the build machine's")
  endif()
endif()
if(ZINS_STATIC)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "")  # A static binary needs nothing.
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
# What the package is made of: the ordinary install and the debian part.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_CURRENT_BINARY_DIR};zinsrechner;Unspecified;/"
                                 "${CMAKE_CURRENT_BINARY_DIR};zinsrechner;debian;/")
# The same commit gives the same package: every date in it is
# SOURCE_DATE_EPOCH, taken from the last commit unless it is set.
configure_file(packaging/cpack_project.cmake.in cpack_project.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/cpack_project.cmake)
# A static program carries code from the C and C++ runtimes; Debian names
# their source packages in Built-Using, which CPack cannot write itself.
# Which static libraries the program took code from, whichever C++ library
# the compiler uses, the linker says in a map file; the packages behind
# them are looked up only when a package is made.
if(ZINS_STATIC AND NOT WIN32 AND ZINS_LINKER_WRITES_MAP)
  set(CPACK_ZINS_LINK_MAP "${map_file}")
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/add_built_using.cmake)
endif()
include(CPack)
