# mirvane_add_library(<name> <alias> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# One static library per source folder, with a mirvane:: alias. The folder's parent
# (the repository root) is the include root, so headers are included as
# "framework/core/TextUtils.h", "link/HidApi.h" and so on.
function(mirvane_add_library name alias)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  if(NOT ARG_SOURCES)
    return()   # a folder whose first code has not arrived yet
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  add_library(mirvane::${alias} ALIAS ${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
endfunction()

# mirvane_add_gtest(<name> SOURCES ... LIBS ... [GUI] [ENVIRONMENT ...] [PROPERTIES ...]
#                   [PREFIX <prefix>])
# A GoogleTest program whose cases are registered one by one with CTest; PREFIX goes before
# each case's name (for a program that runs another's cases again in other conditions).
# GUI links the main() that builds a QApplication (offscreen in the test run);
# otherwise the main() builds a QCoreApplication. PROPERTIES are more test properties of
# every case (name value pairs, such as a fixture the cases need).
function(mirvane_add_gtest name)
  cmake_parse_arguments(ARG "GUI" "PREFIX" "SOURCES;LIBS;ENVIRONMENT;PROPERTIES" ${ARGN})
  if(NOT ARG_SOURCES)
    return()
  endif()
  foreach(lib IN LISTS ARG_LIBS)
    if(lib MATCHES "^mirvane::" AND NOT TARGET ${lib})
      message(STATUS "${name}: skipped until ${lib} has sources")
      return()
    endif()
  endforeach()
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE mirvane_testmain_gui)
  else()
    target_link_libraries(${name} PRIVATE mirvane_testmain_core)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
  # The suite's environment is compiled into the program (list-valued test properties do
  # not survive the case discovery): main() sets each variable before the cases run.
  set(env_source ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cpp)
  set(env_entries "")
  foreach(entry IN LISTS ARG_ENVIRONMENT)
    string(REPLACE "\\" "\\\\" entry "${entry}")
    string(REPLACE "\"" "\\\"" entry "${entry}")
    string(APPEND env_entries "    \"${entry}\",\n")
  endforeach()
  file(CONFIGURE OUTPUT ${env_source} CONTENT
    "// Generated: the environment of the ${name} suite.\nextern const char* const kTestEnvironment[] = {\n${env_entries}    nullptr,\n};\n")
  target_sources(${name} PRIVATE ${env_source})
  gtest_discover_tests(${name}
    TEST_PREFIX "${ARG_PREFIX}"
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ${ARG_PROPERTIES})
endfunction()

# mirvane_add_fuzz_test(<target> <test name> RUNS <count> [SEEDS <folder>])
# A libFuzzer target under libFuzzer's own runner, for a fixed count of generated inputs from a
# fixed random seed, so that a run does the same work on a busy machine as on an idle one.
# libFuzzer comes with clang, so the target is a small project of its own (the fuzz/ folder
# beside the calling CMakeLists.txt) built with clang beside this build; without clang there
# is no such test. The seeds are read as seed inputs and nothing is written beside them: what a
# run finds stays in its memory, and every run starts from the same seeds.
option(MIRVANE_BUILD_FUZZ "Build and run the fuzz targets when clang is present" ON)
find_program(MIRVANE_CLANGXX NAMES clang++ clang++-14)
function(mirvane_add_fuzz_test target test)
  cmake_parse_arguments(ARG "" "SEEDS;RUNS" "" ${ARGN})
  if(NOT MIRVANE_BUILD_FUZZ OR NOT MIRVANE_CLANGXX)
    return()
  endif()
  if(NOT ARG_RUNS)
    message(FATAL_ERROR "mirvane_add_fuzz_test(${target}): RUNS is required")
  endif()
  include(ExternalProject)
  set(fuzz_dir ${CMAKE_CURRENT_BINARY_DIR}/fuzz)
  ExternalProject_Add(${target}_build
    SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/fuzz
    BINARY_DIR ${fuzz_dir}
    CMAKE_ARGS -DCMAKE_CXX_COMPILER=${MIRVANE_CLANGXX} -DMIRVANE_ROOT=${PROJECT_SOURCE_DIR}
               -DCMAKE_PREFIX_PATH=${CMAKE_PREFIX_PATH} -DMIRVANE_WERROR=${MIRVANE_WERROR}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
  )
  file(MAKE_DIRECTORY ${fuzz_dir}/artifacts)
  set(seeds)
  if(ARG_SEEDS)
    file(GLOB seed_files CONFIGURE_DEPENDS ${ARG_SEEDS}/*)
    list(SORT seed_files)
    list(JOIN seed_files "," seed_list)
    set(seeds -seed_inputs=${seed_list})
  endif()
  add_test(NAME ${test}
    COMMAND ${fuzz_dir}/${target} -runs=${ARG_RUNS} -seed=1 -timeout=10
            -artifact_prefix=${fuzz_dir}/artifacts/ ${seeds}
    WORKING_DIRECTORY ${fuzz_dir})
endfunction()
