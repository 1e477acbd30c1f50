# The libraries form a one-way stack: no library may link, directly or through
# others, a library that links it. When two libraries need each other, which
# objects a program pulls in decides whether it links at all, and that changes
# with the build type, and repeating the pair on link lines only hides it.
# ohmrix_check_layers() fails the configuration (and so the build and CI) on
# such a cycle, naming it.

# Every library target defined in `dir` and the folders below it.
function(_ohmrix_collect_libraries dir out)
  set(found)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type MATCHES "^(STATIC|SHARED|MODULE|OBJECT|INTERFACE)_LIBRARY$")
      list(APPEND found ${t})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _ohmrix_collect_libraries("${sub}" below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The project libraries `lib` links (its own link line and its link interface;
# $<LINK_ONLY:x> counts as x). Outside targets (Qt, GoogleTest) are left out.
function(_ohmrix_direct_links lib libraries out)
  set(links)
  foreach(prop LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(entries ${lib} ${prop})
    if(NOT entries)
      continue()
    endif()
    foreach(e IN LISTS entries)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" e "${e}")
      if(e IN_LIST libraries AND NOT e IN_LIST links)
        list(APPEND links ${e})
      endif()
    endforeach()
  endforeach()
  set(${out} ${links} PARENT_SCOPE)
endfunction()

function(ohmrix_check_layers)
  set(map "")
  _ohmrix_collect_libraries("${PROJECT_SOURCE_DIR}" libraries)
  foreach(lib IN LISTS libraries)
    _ohmrix_direct_links(${lib} "${libraries}" links)
    set(links_of_${lib} ${links})
  endforeach()
  # From each library, a breadth-first walk along the links; the path by which
  # each library was first reached is kept, so a cycle is reported in full.
  foreach(lib IN LISTS libraries)
    set(queue ${links_of_${lib}})
    set(seen ${queue})
    foreach(l IN LISTS queue)
      set(path_to_${l} "${lib} -> ${l}")
    endforeach()
    while(queue)
      list(POP_FRONT queue cur)
      if(cur STREQUAL lib)
        message(FATAL_ERROR "Library cycle: ${path_to_${cur}}. "
                            "A lower library must not link a higher one: give it an interface "
                            "the higher one fills in, or move the shared code down.")
      endif()
      foreach(next IN LISTS links_of_${cur})
        if(NOT next IN_LIST seen)
          list(APPEND seen ${next})
          list(APPEND queue ${next})
          set(path_to_${next} "${path_to_${cur}} -> ${next}")
        endif()
      endforeach()
    endwhile()
    string(APPEND map "set(OHMRIX_REACH_${lib} ${lib} ${seen})\n")
  endforeach()

  # The folders show the stack too: the include check (OhmrixIncludes.cmake)
  # runs as part of every build in which a library's file changed, so an
  # include of a higher library's header fails the build, naming the line.
  get_property(folders GLOBAL PROPERTY OHMRIX_LIBRARY_FOLDERS)
  set(watched)
  foreach(entry IN LISTS folders)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 1 dir)
    list(GET parts 2 recurse)
    if(recurse)
      file(GLOB_RECURSE found CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${dir}/*.cpp" "${PROJECT_SOURCE_DIR}/${dir}/*.h")
    else()
      file(GLOB found CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${dir}/*.cpp" "${PROJECT_SOURCE_DIR}/${dir}/*.h")
    endif()
    list(APPEND watched ${found})
  endforeach()
  foreach(entry IN LISTS folders)
    string(APPEND map "list(APPEND OHMRIX_FOLDERS [=[${entry}]=])\n")
  endforeach()
  set(map_file "${PROJECT_BINARY_DIR}/ohmrix_layers.cmake")
  file(WRITE "${map_file}.new" "${map}")
  file(COPY_FILE "${map_file}.new" "${map_file}" ONLY_IF_DIFFERENT)
  set(stamp "${PROJECT_BINARY_DIR}/ohmrix_includes.stamp")
  add_custom_command(OUTPUT "${stamp}"
    COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -DMAP=${map_file} -DSTAMP=${stamp}
            -P ${PROJECT_SOURCE_DIR}/cmake/OhmrixIncludes.cmake
    DEPENDS ${watched} "${map_file}" "${PROJECT_SOURCE_DIR}/cmake/OhmrixIncludes.cmake"
    COMMENT "Checking that no library includes a header of a library above it"
    VERBATIM)
  add_custom_target(ohmrix_include_check ALL DEPENDS "${stamp}")
endfunction()
