# zins_built_using(OUT library...): the Built-Using value for the static
# libraries named, as "source (= version), ..." for their Debian source
# packages, sorted and without repeats. Empty where dpkg cannot tell (not a
# Debian system, or a library from outside a package).
function(zins_built_using out)
  set(sources)
  find_program(ZINS_DPKG_QUERY dpkg-query)
  if(ZINS_DPKG_QUERY)
    foreach(library IN LISTS ARGN)
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${library}
                      OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
      get_filename_component(path "${path}" REALPATH)
      execute_process(COMMAND ${ZINS_DPKG_QUERY} -S "${path}"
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
