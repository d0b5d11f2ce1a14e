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
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/version.cmake)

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
  set(weekdays Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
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
      if(line MATCHES "^## ([0-9]+\\.[0-9]+\\.[0-9]+) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)$")
        set(entry_version ${CMAKE_MATCH_1})
        set(year ${CMAKE_MATCH_2})
        math(EXPR month "1${CMAKE_MATCH_3} - 100")
        math(EXPR day "1${CMAKE_MATCH_4} - 100")
        # The weekday by Sakamoto's method: 0 is Sunday.
        set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
        math(EXPR index "${month} - 1")
        list(GET offsets ${index} offset)
        set(y ${year})
        if(month LESS 3)
          math(EXPR y "${year} - 1")
        endif()
        math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
        list(GET weekdays ${weekday} weekday_name)
        list(GET months ${index} month_name)
        if(day LESS 10)
          set(day "0${day}")
        endif()
        open_entry(${entry_version} "${weekday_name}, ${day} ${month_name} ${year} 12:00:00 +0000")
        if(entry_version STREQUAL release)
          set(found_own ON)
        endif()
      elseif(line MATCHES "^## Unreleased$")
        if(snapshot)
          zins_utc_time(${epoch} "%a, %d %b %Y %H:%M:%S +0000" snapshot_date)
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
