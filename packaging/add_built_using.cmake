# Run by cpack after it made the packages: writes the Built-Using field,
# found from the program's link map, into each .deb and packs it again with
# dpkg-deb, root as owner and every date clamped to SOURCE_DATE_EPOCH, so
# the result stays reproducible. Where the libraries cannot be told, the
# package goes without the field.
include(${CMAKE_CURRENT_LIST_DIR}/built_using.cmake)
zins_built_using(CPACK_ZINS_BUILT_USING "${CPACK_ZINS_LINK_MAP}")
if(NOT CPACK_ZINS_BUILT_USING)
  message(WARNING "No Built-Using: the static libraries in ${CPACK_ZINS_LINK_MAP} could not "
                  "be traced to Debian packages")
  return()
endif()
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  set(tree "${CPACK_TOPLEVEL_DIRECTORY}/built_using")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb --raw-extract "${package}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  file(READ "${tree}/DEBIAN/control" control)
  string(REPLACE "\nMaintainer:" "\nBuilt-Using: ${CPACK_ZINS_BUILT_USING}\nMaintainer:" control
                 "${control}")
  file(WRITE "${tree}/DEBIAN/control" "${control}")
  execute_process(COMMAND dpkg-deb --root-owner-group --build "${tree}" "${package}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
endforeach()
