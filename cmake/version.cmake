# The version a build says it is, in its package, its manual page's header
# and its changelog. A commit of a release is the release's version
# (project(... VERSION)); a commit after one, where CHANGELOG.md's
# "Unreleased" section lists changes, is that version followed by the
# commit's date and short hash, 1.0.0+git20270103.abcdef1, which sorts
# after the release and before the next one, for dpkg as for people.
#
# The commit is git's where the source is a git checkout of its own, and
# otherwise that of packaging/commit.txt, which git archive fills in (its
# export-subst attribute), so a tarball made from any commit knows it too.
# A tree with neither says the release's version.
#
# Also usable as a script, printing the version:
#   cmake [-DSOURCE_DIR=DIR] -P cmake/version.cmake

include_guard(GLOBAL)
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_policy(VERSION 3.25)
endif()

# The UTC time `epoch` (seconds since 1970) in string(TIMESTAMP)'s
# `format`, into `out`. string(TIMESTAMP) tells the time of
# SOURCE_DATE_EPOCH where it is set, which is set for that alone.
function(zins_utc_time epoch format out)
  set(saved "$ENV{SOURCE_DATE_EPOCH}")
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  string(TIMESTAMP time "${format}" UTC)
  set(ENV{SOURCE_DATE_EPOCH} "${saved}")
  set(${out} "${time}" PARENT_SCOPE)
endfunction()

# Whether CHANGELOG.md in `source_dir` lists changes under "Unreleased".
function(zins_has_unreleased_changes source_dir out)
  file(STRINGS ${source_dir}/CHANGELOG.md lines ENCODING UTF-8)
  set(in_unreleased OFF)
  foreach(line IN LISTS lines)
    if(line MATCHES "^## Unreleased$")
      set(in_unreleased ON)
    elseif(line MATCHES "^## ")
      set(in_unreleased OFF)
    elseif(in_unreleased AND line MATCHES "^- ")
      set(${out} ON PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} OFF PARENT_SCOPE)
endfunction()

# The last commit of `source_dir` as "EPOCH HASH", or "" where none is
# known. In `out_git_files`, the files of git's that change with a new
# commit, for a build to configure again when they do.
function(zins_last_commit source_dir out out_git_files)
  set(${out} "" PARENT_SCOPE)
  set(${out_git_files} "" PARENT_SCOPE)
  find_program(ZINS_GIT git)
  if(ZINS_GIT)
    execute_process(COMMAND ${ZINS_GIT} -C ${source_dir} rev-parse --show-toplevel
                    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE status ERROR_QUIET)
    # A tree unpacked inside some other checkout is not that checkout's.
    if(status EQUAL 0)
      get_filename_component(top "${top}" REALPATH)
      get_filename_component(source_real "${source_dir}" REALPATH)
    endif()
    if(status EQUAL 0 AND top STREQUAL source_real)
      execute_process(COMMAND ${ZINS_GIT} -C ${source_dir} log -1 --format=%ct\ %H
                      OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
                      RESULT_VARIABLE status ERROR_QUIET)
      if(status EQUAL 0 AND commit MATCHES "^[0-9]+ [0-9a-f]+$")
        set(${out} "${commit}" PARENT_SCOPE)
        execute_process(COMMAND ${ZINS_GIT} -C ${source_dir} rev-parse --absolute-git-dir
                        OUTPUT_VARIABLE git_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        set(files "")
        foreach(name HEAD logs/HEAD)
          if(EXISTS "${git_dir}/${name}")
            list(APPEND files "${git_dir}/${name}")
          endif()
        endforeach()
        set(${out_git_files} "${files}" PARENT_SCOPE)
        return()
      endif()
    endif()
  endif()
  file(STRINGS ${source_dir}/packaging/commit.txt commit LIMIT_COUNT 1)
  if(commit MATCHES "^[0-9]+ [0-9a-f]+$")
    set(${out} "${commit}" PARENT_SCOPE)
  endif()
endfunction()

# The version of the tree in `source_dir` whose last release is
# `release`, into `out_version`; the last commit's time (seconds since
# 1970), or "", into `out_epoch`.
function(zins_version source_dir release out_version out_epoch)
  zins_last_commit(${source_dir} commit git_files)
  zins_has_unreleased_changes(${source_dir} unreleased)
  set(version ${release})
  set(epoch "")
  if(commit MATCHES "^([0-9]+) ([0-9a-f]+)$")
    set(epoch ${CMAKE_MATCH_1})
    string(SUBSTRING ${CMAKE_MATCH_2} 0 7 short_hash)
    if(unreleased)
      zins_utc_time(${epoch} "%Y%m%d" day)
      set(version "${release}+git${day}.${short_hash}")
    endif()
  endif()
  set(${out_version} ${version} PARENT_SCOPE)
  set(${out_epoch} "${epoch}" PARENT_SCOPE)
  if(git_files AND NOT CMAKE_SCRIPT_MODE_FILE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${git_files})
  endif()
endfunction()

# The release named in CMakeLists.txt's project() line of `source_dir`.
function(zins_release_in_project source_dir out)
  file(STRINGS ${source_dir}/CMakeLists.txt line REGEX "^project\\(zinsrechner VERSION " LIMIT_COUNT 1)
  if(NOT line MATCHES "VERSION ([0-9]+\\.[0-9]+\\.[0-9]+)")
    message(FATAL_ERROR "${source_dir}/CMakeLists.txt names no version in project()")
  endif()
  set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT DEFINED SOURCE_DIR)
    get_filename_component(SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
  endif()
  zins_release_in_project(${SOURCE_DIR} release)
  zins_version(${SOURCE_DIR} ${release} version epoch)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${version}")
endif()
