# The include check, run as a script (cmake -P) at every build in which a
# library's source changed: no file of a library includes a header from the
# folder of a library above it in the stack. A header belongs to the library
# whose folder holds it (the deepest such folder); a library may include its
# own headers and those of the libraries it links, directly or through others.
#
#   cmake -DROOT=<source tree> -DMAP=<map file> [-DSTAMP=<file>] -P OhmrixIncludes.cmake
#
# The map file (written by ohmrix_check_layers) sets
#   OHMRIX_FOLDERS            entries "library|folder|RECURSE flag|exclude regex"
#   OHMRIX_REACH_<library>    the library itself and every library it links
# An upward include fails the script, naming the file, the line and both
# libraries; a header that is not in the tree (system, Qt, generated) is not
# looked at.
cmake_minimum_required(VERSION 3.25)
if(NOT ROOT OR NOT MAP)
  message(FATAL_ERROR "usage: cmake -DROOT=<tree> -DMAP=<map> -P OhmrixIncludes.cmake")
endif()
include("${MAP}")

# Folder -> library; a recursive library also owns the folders below its own
# unless another library claims them.
set(folders)
foreach(entry IN LISTS OHMRIX_FOLDERS)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 lib)
  list(GET parts 1 dir)
  list(GET parts 2 recurse)
  list(LENGTH parts n)
  set(exclude "")
  if(n GREATER 3)
    list(GET parts 3 exclude)
  endif()
  if(dir STREQUAL "")
    set(dir ".")
  endif()
  list(APPEND folders "${dir}")
  set(owner_${dir} ${lib})
  set(recurse_${dir} "${recurse}")
  set(exclude_${dir} "${exclude}")
endforeach()

# The library a tree-relative path belongs to, or "" when none does.
function(_owner_of path out)
  get_filename_component(d "${path}" DIRECTORY)
  set(direct TRUE)
  while(TRUE)
    if(d STREQUAL "")
      set(key ".")
    else()
      set(key "${d}")
    endif()
    if(DEFINED owner_${key} AND (direct OR recurse_${key}))
      set(${out} ${owner_${key}} PARENT_SCOPE)
      return()
    endif()
    if(d STREQUAL "")
      break()
    endif()
    set(direct FALSE)
    get_filename_component(d "${d}" DIRECTORY)
  endwhile()
  set(${out} "" PARENT_SCOPE)
endfunction()

set(failures)
foreach(dir IN LISTS folders)
  set(lib ${owner_${dir}})
  if(recurse_${dir})
    file(GLOB_RECURSE files RELATIVE "${ROOT}" "${ROOT}/${dir}/*.cpp" "${ROOT}/${dir}/*.h")
  else()
    file(GLOB files RELATIVE "${ROOT}" "${ROOT}/${dir}/*.cpp" "${ROOT}/${dir}/*.h")
  endif()
  foreach(f IN LISTS files)
    if(exclude_${dir} AND f MATCHES "${exclude_${dir}}")
      continue()
    endif()
    _owner_of("${f}" mine)
    if(NOT mine STREQUAL lib)
      continue()  # a folder below, claimed by another library
    endif()
    file(STRINGS "${ROOT}/${f}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" header "${line}")
      if(NOT EXISTS "${ROOT}/${header}")
        continue()
      endif()
      _owner_of("${header}" theirs)
      if(theirs STREQUAL "" OR theirs IN_LIST OHMRIX_REACH_${lib})
        continue()
      endif()
      # The line number: count the line ends before the include.
      file(READ "${ROOT}/${f}" text)
      string(FIND "${text}" "${line}" at)
      string(SUBSTRING "${text}" 0 ${at} before)
      string(REGEX MATCHALL "\n" ends "${before}")
      list(LENGTH ends number)
      math(EXPR number "${number} + 1")
      list(APPEND failures "${f}:${number}: ${lib} includes \"${header}\" of ${theirs}, which lies above it")
    endforeach()
  endforeach()
endforeach()

if(failures)
  foreach(failure IN LISTS failures)
    message(NOTICE "${failure}")
  endforeach()
  list(LENGTH failures count)
  message(FATAL_ERROR "Include check: ${count} upward include(s). A library may include only its own headers and "
                      "those of the libraries it links; move the header down, or the code up.")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
