# zins_built_using(OUT MAP_FILE): the Built-Using value for the static
# libraries that the linker map MAP_FILE shows code taken from, as
# "source (= version), ..." for their Debian source packages, sorted and
# without repeats. Empty where dpkg cannot tell (not a Debian system, or a
# library from outside a package): better no field than a wrong one.
function(zins_built_using out map_file)
  set(sources)
  find_program(ZINS_DPKG_QUERY dpkg-query)
  if(ZINS_DPKG_QUERY AND EXISTS "${map_file}")
    # GNU ld and lld both name a member taken from an archive as
    # /path/libname.a(member.o); the system's archives have absolute paths.
    file(STRINGS "${map_file}" lines REGEX "\\.a\\(")
    set(libraries)
    foreach(line IN LISTS lines)
      string(REGEX MATCHALL "[^ \t(]+\\.a\\(" found "${line}")
      foreach(library IN LISTS found)
        string(REGEX REPLACE "\\($" "" library "${library}")
        if(NOT IS_ABSOLUTE "${library}")
          continue()  # the program's own libraries, named from the build folder
        endif()
        get_filename_component(library "${library}" REALPATH)
        list(APPEND libraries "${library}")
      endforeach()
    endforeach()
    list(REMOVE_DUPLICATES libraries)
    foreach(library IN LISTS libraries)
      execute_process(COMMAND ${ZINS_DPKG_QUERY} -S "${library}"
                      OUTPUT_VARIABLE owner RESULT_VARIABLE status ERROR_QUIET)
      if(NOT status EQUAL 0 OR NOT owner MATCHES "^([^:,]+)(:[^:]+)?: ")
        set(sources)
        break()
      endif()
      execute_process(COMMAND ${ZINS_DPKG_QUERY} -W "-f=\${source:Package} (= \${source:Version})"
                              ${CMAKE_MATCH_1}
                      OUTPUT_VARIABLE source RESULT_VARIABLE status ERROR_QUIET)
      if(NOT status EQUAL 0)
        set(sources)
        break()
      endif()
      list(APPEND sources "${source}")
    endforeach()
  endif()
  list(REMOVE_DUPLICATES sources)
  list(SORT sources)
  list(JOIN sources ", " value)
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
