# The Debian changelog, made from CHANGELOG.md, newest first: an entry for
# each released version, dated at noon UTC of its day, and, for a build
# after a release (a version such as 1.0.0+git20270103.abcdef1, see
# cmake/version.cmake), one more on top for that version with the
# "Unreleased" changes, dated at its commit's time. A Debian revision, where
# given, follows every version (1.0.0-1). Making it stops where the
# release has no entry, so that no release ships a changelog that does not
# name it.
# zins_debian_changelog(SOURCE OUTPUT MAINTAINER RELEASE VERSION EPOCH REVISION)
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_policy(VERSION 3.25)
endif()

# The RFC 5322 date of `epoch` (seconds since 1970, UTC), into `out`.
function(zins_changelog_date epoch out)
  # string(TIMESTAMP) tells the time of SOURCE_DATE_EPOCH where it is set.
  set(saved "$ENV{SOURCE_DATE_EPOCH}")
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  set(ENV{SOURCE_DATE_EPOCH} "${saved}")
  set(${out} "${date}" PARENT_SCOPE)
endfunction()

function(zins_debian_changelog source output maintainer release version epoch revision)
  file(STRINGS ${source} lines ENCODING UTF-8)
  set(suffix "")
  if(revision)
    set(suffix "-${revision}")
  endif()
  set(snapshot OFF)
  if(NOT version STREQUAL release)
    if(NOT version MATCHES "^${release}\\+git[0-9]+\\.[0-9a-f]+$" OR NOT epoch MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${version} is neither the release ${release} nor a commit after it")
    endif()
    set(snapshot ON)
  endif()
  set(text "")
  set(section "")  # The version whose entry is open, or "" between entries.
  set(found_own OFF)
  # Closes the entry of `section` with its sign-off line.
  macro(close_entry)
    if(section)
      string(APPEND text "\n -- ${maintainer}  ${date}\n")
    endif()
  endmacro()
  # Opens the entry of version `v`, dated `d`.
  macro(open_entry v d)
    if(text)
      string(APPEND text "\n")
    endif()
    string(APPEND text "zinsrechner (${v}${suffix}) unstable; urgency=medium\n\n")
    set(section ${v})
    set(date "${d}")
  endmacro()
  foreach(line IN LISTS lines)
    if(line MATCHES "^## ")
      close_entry()
      set(section "")
      if(line MATCHES "^## ([0-9]+\\.[0-9]+\\.[0-9]+) \\(([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])\\)$")
        set(entry_version ${CMAKE_MATCH_1})
        # Noon of that day, in seconds since 1970: days from the civil
        # date by the usual era arithmetic (each era is 400 years).
        string(REPLACE "-" ";" ymd ${CMAKE_MATCH_2})
        list(GET ymd 0 y)
        list(GET ymd 1 m)
        list(GET ymd 2 d)
        math(EXPR m "1${m} - 100")
        math(EXPR d "1${d} - 100")
        if(m LESS_EQUAL 2)
          math(EXPR y "${y} - 1")
        endif()
        math(EXPR era "${y} / 400")
        math(EXPR yoe "${y} - ${era} * 400")
        if(m GREATER 2)
          math(EXPR mp "${m} - 3")
        else()
          math(EXPR mp "${m} + 9")
        endif()
        math(EXPR doy "(153 * ${mp} + 2) / 5 + ${d} - 1")
        math(EXPR doe "${yoe} * 365 + ${yoe} / 4 - ${yoe} / 100 + ${doy}")
        math(EXPR noon "(${era} * 146097 + ${doe} - 719468) * 86400 + 43200")
        zins_changelog_date(${noon} entry_date)
        open_entry(${entry_version} "${entry_date}")
        if(entry_version STREQUAL release)
          set(found_own ON)
        endif()
      elseif(line MATCHES "^## Unreleased$")
        if(snapshot)
          zins_changelog_date(${epoch} snapshot_date)
          open_entry(${version} "${snapshot_date}")
        endif()
      else()
        message(FATAL_ERROR "${source}: \"${line}\" is no heading of a release (## VERSION (YYYY-MM-DD))")
      endif()
    elseif(section AND line MATCHES "^- (.*)")
      string(APPEND text "  * ${CMAKE_MATCH_1}\n")
    elseif(section AND line MATCHES "^  (.*)")
      string(APPEND text "    ${CMAKE_MATCH_1}\n")
    endif()
  endforeach()
  close_entry()
  if(NOT found_own)
    message(FATAL_ERROR "${source} has no entry for version ${release}, the project's: "
                        "add \"## ${release} (YYYY-MM-DD)\" with its changes")
  endif()
  file(CONFIGURE OUTPUT ${output} CONTENT "${text}" @ONLY)
endfunction()

# As a script, to check CHANGELOG.md against a release or to write the
# changelog of a Debian source package (debian/changelog, with REVISION 1):
#   cmake -DOUTPUT=FILE [-DREVISION=N] [-DMAINTAINER="name <address>"]
#         [-DPROJECT_VERSION=RELEASE] -P packaging/changelog.cmake
# The version is the tree's own (cmake/version.cmake), after the release
# in CMakeLists.txt unless PROJECT_VERSION names another. The sign-off is
# MAINTAINER, or the packager's DEBFULLNAME and DEBEMAIL, as dch takes them.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  get_filename_component(source_dir ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
  include(${source_dir}/cmake/version.cmake)
  if(NOT DEFINED PROJECT_VERSION)
    zins_release_in_project(${source_dir} PROJECT_VERSION)
  endif()
  if(NOT DEFINED MAINTAINER)
    if("$ENV{DEBEMAIL}" STREQUAL "")
      message(FATAL_ERROR "Whose changelog is it? Set DEBFULLNAME and DEBEMAIL (as for dch), "
                          "or pass -DMAINTAINER=\"name <address>\"")
    endif()
    set(MAINTAINER "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
  endif()
  if(NOT DEFINED REVISION)
    set(REVISION "")
  endif()
  zins_version(${source_dir} ${PROJECT_VERSION} version epoch)
  zins_debian_changelog(${source_dir}/CHANGELOG.md ${OUTPUT} "${MAINTAINER}" ${PROJECT_VERSION}
                        ${version} "${epoch}" "${REVISION}")
endif()
