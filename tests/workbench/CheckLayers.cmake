# Checks the layers of workbench/: base/ (what the pages stand on), snapshot/, pages/, group/
# (the group operations), and the folder itself on top. A file includes only headers of its own
# layer or of the layers below it, no folder outside workbench/ includes a workbench header (but
# simbench/, the simulated bench, a tool above the product that plugs into it), the product
# includes no simbench header (only main() does, where the program puts the two together), and
# the workbench's units (a header and its source counted as one) include each other without a
# cycle.
#
#   cmake -DROOT=<source tree> -P CheckLayers.cmake
#
# Prints every offending include and exits non-zero when there is one.

cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
  message(FATAL_ERROR "CheckLayers: ROOT is not set")
endif()

set(layers base snapshot pages group top)

# The layer of a path below workbench/ ("base/WorkbenchGrid.h" -> base, "MirvaneApp.h" -> top).
function(layer_of path out)
  if(path MATCHES "^([a-z]+)/")
    set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
  else()
    set(${out} top PARENT_SCOPE)
  endif()
endfunction()

function(rank_of layer out)
  list(FIND layers ${layer} rank)
  set(${out} ${rank} PARENT_SCOPE)
endfunction()

# The includes of "workbench/..." headers in a file, as paths below workbench/.
function(workbench_includes file out)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"workbench/")
  set(result)
  foreach(line IN LISTS lines)
    if(line MATCHES "\"workbench/([^\"]+)\"")
      list(APPEND result ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

set(faults)

# Layers inside workbench/.
file(GLOB_RECURSE sources RELATIVE ${ROOT}/workbench ${ROOT}/workbench/*.h ${ROOT}/workbench/*.cpp)
list(SORT sources)
set(units)
foreach(source IN LISTS sources)
  layer_of(${source} layer)
  if(NOT layer IN_LIST layers)
    list(APPEND faults "workbench/${source}: in a folder that is no layer (${layer})")
    continue()
  endif()
  rank_of(${layer} rank)
  string(REGEX REPLACE "\\.(h|cpp)$" "" unit ${source})
  string(MAKE_C_IDENTIFIER ${unit} unitVar)
  list(APPEND units ${unit})
  workbench_includes(${ROOT}/workbench/${source} included)
  foreach(header IN LISTS included)
    layer_of(${header} targetLayer)
    rank_of(${targetLayer} targetRank)
    if(targetRank GREATER rank)
      list(APPEND faults "workbench/${source} (${layer}) includes workbench/${header} (${targetLayer}), a layer above it")
    endif()
    string(REGEX REPLACE "\\.h$" "" targetUnit ${header})
    if(NOT targetUnit STREQUAL unit)
      list(APPEND edges_${unitVar} ${targetUnit})
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES units)

# No folder outside workbench/ includes a workbench header (tests and benchmarks may).
foreach(folder platform framework link sim chart dbmodel resources)
  file(GLOB_RECURSE others ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp)
  foreach(other IN LISTS others)
    workbench_includes(${other} included)
    if(included)
      file(RELATIVE_PATH name ${ROOT} ${other})
      list(APPEND faults "${name} includes workbench/${included}, which lies above its folder")
    endif()
  endforeach()
endforeach()

# The product knows no tool: no file of workbench/ but main.cpp, and no folder below it,
# includes a header of simbench/.
foreach(folder workbench platform framework link sim chart dbmodel resources)
  file(GLOB_RECURSE others ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp)
  foreach(other IN LISTS others)
    file(RELATIVE_PATH name ${ROOT} ${other})
    if(name STREQUAL "workbench/main.cpp")
      continue()
    endif()
    file(STRINGS ${other} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"simbench/")
    foreach(line IN LISTS lines)
      if(line MATCHES "\"(simbench/[^\"]+)\"")
        list(APPEND faults "${name} includes ${CMAKE_MATCH_1}, a tool the product does not know")
      endif()
    endforeach()
  endforeach()
endforeach()

# Include cycles among the units: take away, again and again, every unit that includes no unit
# still left; whatever stays lies on a cycle or leads into one.
set(left ${units})
while(TRUE)
  set(taken)
  foreach(unit IN LISTS left)
    string(MAKE_C_IDENTIFIER ${unit} unitVar)
    set(blocked FALSE)
    foreach(target IN LISTS edges_${unitVar})
      if(target IN_LIST left)
        set(blocked TRUE)
        break()
      endif()
    endforeach()
    if(NOT blocked)
      list(APPEND taken ${unit})
    endif()
  endforeach()
  if(NOT taken)
    break()
  endif()
  list(REMOVE_ITEM left ${taken})
endwhile()
foreach(unit IN LISTS left)
  string(MAKE_C_IDENTIFIER ${unit} unitVar)
  set(into)
  foreach(target IN LISTS edges_${unitVar})
    if(target IN_LIST left)
      list(APPEND into ${target})
    endif()
  endforeach()
  list(JOIN into ", " into)
  list(APPEND faults "workbench/${unit} is on an include cycle or leads into one (includes ${into})")
endforeach()

if(faults)
  foreach(fault IN LISTS faults)
    message("${fault}")
  endforeach()
  list(LENGTH faults count)
  message(FATAL_ERROR "CheckLayers: ${count} fault(s)")
endif()
list(LENGTH units count)
message("CheckLayers: ${count} units in 5 layers, no include above its layer, no cycle")
