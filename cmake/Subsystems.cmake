# vorlen_subsystem(NAME [FOLDERS folder...] [EXCLUDE subfolder...] [DEPS dep...] [ENTRY header...]
#                  [ROOMS room...] [KNOT file...])
# makes the library vorlen_NAME from every source below src/NAME (or below each
# of its FOLDERS, paths under src/), leaving out the EXCLUDE subfolders that are
# libraries of their own, and links the subsystems it builds on. ENTRY names
# the only headers that code outside the library may include; without it, any.
# ROOMS orders the folders right below the library, lowest first: a room
# builds on the rooms before it, and the files at the library's root on all;
# the root files form no loop among themselves, but for a KNOT the library
# names (its files' names without endings) that is not untied yet.
# Sources are globbed so that work in one folder never edits a shared list.
# scripts/check-layering reads these calls: an include must follow the DEPS,
# and inside a library with ROOMS, their order.
set(VORLEN_SUBSYSTEMS "" CACHE INTERNAL "")

function(vorlen_subsystem name)
  cmake_parse_arguments(ARG "" "" "FOLDERS;EXCLUDE;DEPS;ENTRY;ROOMS;KNOT" ${ARGN})
  if(NOT ARG_FOLDERS)
    set(ARG_FOLDERS ${name})
  endif()
  set(sources "")
  foreach(folder IN LISTS ARG_FOLDERS)
    set(dir ${CMAKE_SOURCE_DIR}/src/${folder})
    file(GLOB_RECURSE folder_sources CONFIGURE_DEPENDS
      ${dir}/*.cpp ${dir}/*.h ${dir}/*.qrc)
    foreach(excluded IN LISTS ARG_EXCLUDE)
      list(FILTER folder_sources EXCLUDE REGEX "^${dir}/${excluded}/")
    endforeach()
    list(APPEND sources ${folder_sources})
  endforeach()
  set(target vorlen_${name})
  set(deps "")
  foreach(dep IN LISTS ARG_DEPS)
    list(APPEND deps vorlen_${dep})
  endforeach()
  list(FILTER sources EXCLUDE REGEX "\\.h$")
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${deps})
    vorlen_build_speed(${target})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${deps})
  endif()
  # Every subsystem's transitive chain, lowest first, for the tests' support libraries.
  set(chain "")
  foreach(dep IN LISTS ARG_DEPS)
    get_property(depchain GLOBAL PROPERTY VORLEN_CHAIN_${dep})
    list(APPEND chain ${depchain})
  endforeach()
  list(APPEND chain ${name})
  list(REMOVE_DUPLICATES chain)
  set_property(GLOBAL PROPERTY VORLEN_CHAIN_${name} "${chain}")
  set(all ${VORLEN_SUBSYSTEMS})
  list(APPEND all ${name})
  set(VORLEN_SUBSYSTEMS "${all}" CACHE INTERNAL "")
endfunction()
