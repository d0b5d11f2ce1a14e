# What a program holds of other projects, told from its linker map: the
# static libraries it took code from, and the Debian packages behind them.

# zins_linked_archives(OUT MAP_FILE): the archives (.a) that the linker map
# MAP_FILE shows code taken from, each once, as real absolute paths, in the
# order first met. GNU ld, lld and wasm-ld all name a member taken from an
# archive as /path/libname.a(member.o); the system's archives have absolute
# paths, the program's own are named from the build folder and left out.
function(zins_linked_archives out map_file)
  set(libraries)
  if(EXISTS "${map_file}")
    file(STRINGS "${map_file}" lines REGEX "\\.a\\(")
    foreach(line IN LISTS lines)
      string(REGEX MATCHALL "[^ \t(]+\\.a\\(" found "${line}")
      foreach(library IN LISTS found)
        string(REGEX REPLACE "\\($" "" library "${library}")
        if(IS_ABSOLUTE "${library}")
          get_filename_component(library "${library}" REALPATH)
          list(APPEND libraries "${library}")
        endif()
      endforeach()
    endforeach()
    list(REMOVE_DUPLICATES libraries)
  endif()
  set(${out} "${libraries}" PARENT_SCOPE)
endfunction()

# zins_archive_package(OUT ARCHIVE): the Debian package that installed
# ARCHIVE, as "package;version;source;source version", or "" where dpkg
# cannot tell (not a Debian system, or a file from outside a package).
function(zins_archive_package out archive)
  set(${out} "" PARENT_SCOPE)
  find_program(ZINS_DPKG_QUERY dpkg-query)
  if(NOT ZINS_DPKG_QUERY)
    return()
  endif()
  execute_process(COMMAND ${ZINS_DPKG_QUERY} -S "${archive}"
                  OUTPUT_VARIABLE owner RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0 OR NOT owner MATCHES "^([^:,]+)(:[^:]+)?: ")
    return()
  endif()
  set(package ${CMAKE_MATCH_1})
  execute_process(
    COMMAND ${ZINS_DPKG_QUERY} -W "-f=\${Version};\${source:Package};\${source:Version}" ${package}
    OUTPUT_VARIABLE fields RESULT_VARIABLE status ERROR_QUIET)
  if(status EQUAL 0)
    set(${out} "${package};${fields}" PARENT_SCOPE)
  endif()
endfunction()

# zins_built_using(OUT MAP_FILE): the Built-Using value for the static
# libraries that the linker map MAP_FILE shows code taken from, as
# "source (= version), ..." for their Debian source packages, sorted and
# without repeats. Empty where dpkg cannot tell: better no field than a
# wrong one.
function(zins_built_using out map_file)
  zins_linked_archives(libraries "${map_file}")
  set(sources)
  foreach(library IN LISTS libraries)
    zins_archive_package(package "${library}")
    if(NOT package)
      set(sources)
      break()
    endif()
    list(GET package 2 source)
    list(GET package 3 source_version)
    list(APPEND sources "${source} (= ${source_version})")
  endforeach()
  list(REMOVE_DUPLICATES sources)
  list(SORT sources)
  list(JOIN sources ", " value)
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
