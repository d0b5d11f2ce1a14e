# Writes what a statically linked program holds of other projects, told
# from its linker map: for each project, what it is, the version built in,
# the Debian packages it came from and where their source is, and its
# license; then each one's copyright file as Debian ships it, and the full
# text of each license that asks to go with the program. Run after the
# link (packaging.cmake), as:
#   cmake -DMAP=zinsrechner.map -DPROGRAM=NAME -DVERSION=VERSION -DCONTACT="name <address>"
#         -DFAST_FLOAT_DIR=DIR -DFAST_FLOAT_VERSION=V -DOUTPUT=NOTICES [-DCOPYRIGHT_IN=FILE
#         -DCOPYRIGHT_OUT=FILE] -P packaging/notices.cmake
# PROGRAM names the program in its download ("The program zinsrechner"). With
# COPYRIGHT_IN, the Debian copyright file COPYRIGHT_IN is written to
# COPYRIGHT_OUT with the same news in its header. fast_float, whose code is
# compiled in from its headers, is not in the map and is always named.
cmake_policy(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/built_using.cmake)

# The projects, each by the Debian package names that carry it: a key, a
# title (and what it is, where the title does not say), its license in words, the common license text that goes with it
# (or none), and a package whose copyright file tells its notices where the
# package itself has none (Debian's cross-compiling packages).
set(projects glibc gcc mingw wasi llvm)
set(glibc_packages "^libc6-dev")
set(glibc_title "the GNU C library")
set(glibc_license "the GNU Lesser General Public License, version 2.1 or later")
set(glibc_text LGPL-2.1)
set(glibc_notices libc6)
set(gcc_packages "^(libgcc|libstdc\\+\\+)-[0-9]+-dev|^(gcc|g\\+\\+)-mingw-w64")
set(gcc_title "the GCC runtime libraries")
set(gcc_license "the GNU General Public License, version 3 or later, with the GCC
   Runtime Library Exception, version 3.1, which lets a program compiled by GCC
   carry this code under the program's own license")
set(gcc_text GPL-3)
set(mingw_packages "^mingw-w64-")
set(mingw_title "the mingw-w64 runtime")
set(mingw_license "the Zope Public License 2.1, and MIT-style and public-domain terms,
   as its copyright file says")
set(mingw_text "")
set(mingw_notices mingw-w64-common)
set(wasi_packages "^wasi-libc")
set(wasi_title "wasi-libc")
set(wasi_about "the C library of WebAssembly, with code of musl")
set(wasi_license "the Apache License 2.0 with LLVM Exceptions, the Apache License 2.0
   or the MIT license, and the MIT license for musl's code, as its copyright
   file says")
set(wasi_text Apache-2.0)
set(llvm_packages "^lib(c\\+\\+|c\\+\\+abi|clang-rt)-[0-9]+-dev-wasm32")
set(llvm_title "LLVM's C++ runtime")
set(llvm_about "libc++, libc++abi and compiler-rt, as linked in")
set(llvm_license "the Apache License 2.0 with LLVM Exceptions")
set(llvm_text Apache-2.0)

# An upstream version from a Debian one: no epoch, no Debian revision.
function(upstream_version out version)
  string(REGEX REPLACE "^[0-9]+:" "" version "${version}")
  string(REGEX REPLACE "-[^-]*$" "" version "${version}")
  set(${out} "${version}" PARENT_SCOPE)
endfunction()

# Where snapshot.debian.org keeps source package SOURCE at VERSION.
function(snapshot_address out source version)
  string(REPLACE "+" "%2B" version "${version}")
  string(REPLACE ":" "%3A" version "${version}")
  set(${out} "https://snapshot.debian.org/package/${source}/${version}/" PARENT_SCOPE)
endfunction()

# The copyright file of PACKAGE, or of FALLBACK where it has none.
function(copyright_file out package fallback)
  set(${out} "" PARENT_SCOPE)
  foreach(candidate ${package} ${fallback})
    if(EXISTS /usr/share/doc/${candidate}/copyright)
      set(${out} /usr/share/doc/${candidate}/copyright PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# Each archive in the map, by project: the archives' names, the packages,
# and the copyright file of the first package.
zins_linked_archives(archives "${MAP}")
set(unknown)
foreach(archive IN LISTS archives)
  zins_archive_package(package "${archive}")
  get_filename_component(name "${archive}" NAME)
  set(project "")
  if(package)
    list(GET package 0 package_name)
    foreach(candidate IN LISTS projects)
      if(package_name MATCHES "${${candidate}_packages}")
        set(project ${candidate})
        break()
      endif()
    endforeach()
  endif()
  if(NOT project)
    list(APPEND unknown "${archive}")
    continue()
  endif()
  list(APPEND ${project}_archives ${name})
  list(GET package 0 1 2 3 fields)
  list(JOIN fields " " fields)
  list(APPEND ${project}_debian "${fields}")
  list(REMOVE_DUPLICATES ${project}_debian)
  if(NOT ${project}_copyright)
    string(REGEX REPLACE "-[a-z0-9]+-cross$" "" native "${package_name}")
    set(fallback ${${project}_notices})
    if(project STREQUAL gcc)
      list(GET package 1 version)
      string(REGEX MATCH "^[0-9]+" major "${version}")
      list(APPEND fallback gcc-${major}-base gcc-mingw-w64-base)
    endif()
    copyright_file(${project}_copyright ${package_name} "${native};${fallback}")
  endif()
endforeach()
if(unknown)
  list(JOIN unknown ", " unknown)
  message(FATAL_ERROR "notices.cmake: no project is known for ${unknown}: name it in "
                      "packaging/notices.cmake, with its license")
endif()

# fast_float: Debian's package where the build took Debian's.
set(fast_float_debian "")
zins_archive_package(package "${FAST_FLOAT_DIR}/FastFloatConfig.cmake")
if(package)
  list(JOIN package " " fast_float_debian)
  list(GET package 0 fast_float_package)
  copyright_file(fast_float_copyright ${fast_float_package} "")
else()
  get_filename_component(prefix "${FAST_FLOAT_DIR}/../../.." REALPATH)
  foreach(candidate ${prefix}/LICENSE-MIT ${prefix}/share/doc/fast_float/LICENSE-MIT)
    if(EXISTS ${candidate})
      set(fast_float_copyright ${candidate})
    endif()
  endforeach()
endif()

# The text of one held project: its number, title and version, the
# archives, the Debian packages and their source, and its license.
function(entry out number title about version archives debian license)
  string(REGEX REPLACE "^the " "The " title "${title}")
  set(text "${number}. ${title} ${version}\n")
  if(about)
    set(text "${number}. ${title} ${version}: ${about}\n")
  endif()
  if(archives)
    list(JOIN archives ", " archives)
    string(APPEND text "   Linked in from: ${archives}\n")
  endif()
  foreach(line IN LISTS debian)
    string(REPLACE " " ";" fields "${line}")
    list(GET fields 0 package)
    list(GET fields 1 package_version)
    list(GET fields 2 source)
    list(GET fields 3 source_version)
    snapshot_address(address ${source} ${source_version})
    string(APPEND text "   From the Debian package ${package} ${package_version},\n"
                       "   built from the source package ${source} ${source_version}:\n"
                       "   ${address}\n")
  endforeach()
  string(APPEND text "   License: ${license}.\n")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(number 1)
entry(text ${number} "fast_float" "the number reading" "${FAST_FLOAT_VERSION}" "" "${fast_float_debian}"
      "the MIT license, the Apache License 2.0 or the Boost Software License 1.0,
   at the choice of whoever passes it on; its code is compiled into the
   program from its headers")
set(held "${text}")
set(texts)
set(notices_files "fast_float;${fast_float_copyright}")
set(names "fast_float ${FAST_FLOAT_VERSION}")
foreach(project IN LISTS projects)
  if(NOT ${project}_archives)
    continue()
  endif()
  math(EXPR number "${number} + 1")
  list(GET ${project}_debian 0 first)
  string(REPLACE " " ";" first "${first}")
  list(GET first 1 version)
  upstream_version(version "${version}")
  entry(text ${number} "${${project}_title}" "${${project}_about}" "${version}" "${${project}_archives}"
        "${${project}_debian}" "${${project}_license}")
  if(project STREQUAL glibc)
    # What the LGPL (section 6) asks of a program linked with the library.
    list(GET first 2 source)
    list(GET first 3 source_version)
    snapshot_address(address ${source} ${source_version})
    string(APPEND text "   The program is linked with the library statically. As the license asks of
   such a program: the library's source, as built in, is the Debian source
   package named above, at the address given; for three years from this
   release, ${CONTACT} also sends it to
   anyone who asks. The program's own source, under the MIT license, is
   zinsrechner-${VERSION}.tar.gz, published with this download: built
   with a changed library (its README, \"Get it and run it\"), it links the
   program with that one instead.\n")
  endif()
  string(APPEND held "\n${text}")
  list(APPEND notices_files "${${project}_title}" "${${project}_copyright}")
  if(${project}_text)
    list(APPEND texts ${${project}_text})
  endif()
  list(APPEND names "${${project}_title} ${version}")
endforeach()
list(POP_BACK names last_name)
list(JOIN names ", " names)
set(names "${names} and ${last_name}")
list(REMOVE_DUPLICATES texts)

set(notices "What the program holds of other projects
========================================

zinsrechner ${VERSION} is free software under the MIT license (see its
LICENSE). ${PROGRAM} is linked statically: besides zinsrechner's own
code, it holds code of the projects below, each under its own license.
For each: what it is and its version, the Debian packages it came from and
where their source is, and its license. After them come each project's
copyright and license notices, as Debian ships them, and the full text of
each license named.

${held}")
list(LENGTH notices_files count)
math(EXPR last "${count} - 1")
foreach(at RANGE 0 ${last} 2)
  math(EXPR file_at "${at} + 1")
  list(GET notices_files ${at} title)
  list(GET notices_files ${file_at} file)
  if(NOT file)
    message(FATAL_ERROR "notices.cmake: no copyright file is known for ${title}")
  endif()
  file(READ "${file}" content)
  string(REGEX REPLACE "^the " "The " title "${title}")
  string(APPEND notices "\n\n==== ${title}: its copyright and license notices (${file})\n\n${content}")
endforeach()
foreach(text IN LISTS texts)
  file(READ /usr/share/common-licenses/${text} content)
  string(APPEND notices "\n\n==== The license ${text} (/usr/share/common-licenses/${text})\n\n${content}")
endforeach()
file(WRITE "${OUTPUT}" "${notices}")

# The Debian package's copyright: its header says what the program holds.
if(COPYRIGHT_IN)
  file(READ "${COPYRIGHT_IN}" copyright)
  set(comment "Comment: ${PROGRAM} is linked statically. Besides zinsrechner's own code
 it holds code of ${names},
 whose Debian source packages Built-Using names. Their copyright and license
 notices are in /usr/share/doc/zinsrechner/NOTICES.gz.")
  string(REGEX REPLACE "(Upstream-Name: [^\n]*\n)" "\\1${comment}\n" copyright "${copyright}")
  file(WRITE "${COPYRIGHT_OUT}" "${copyright}")
endif()
