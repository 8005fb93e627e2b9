# Included by the fuzz projects (tests/*/fuzz), which clang builds beside the main build.
# mirvane_add_fuzz_target(<name> SOURCES ...) makes a libFuzzer program of the given sources
# together with what every reader of outside data uses: the platform layer, the core
# framework, the string table and the product version, compiled straight from the tree.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_AUTOMOC OFF)

if(NOT MIRVANE_ROOT)
  message(FATAL_ERROR "MIRVANE_ROOT must name the repository root")
endif()
find_package(Qt6 REQUIRED COMPONENTS Core Gui)

function(mirvane_add_fuzz_target name)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  set(strings_cpp ${CMAKE_CURRENT_BINARY_DIR}/StringTableData.cpp)
  add_custom_command(
    OUTPUT ${strings_cpp}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${MIRVANE_ROOT}/resources/strings -DOUTPUT=${strings_cpp}
            -P ${MIRVANE_ROOT}/resources/EmbedStrings.cmake
    DEPENDS ${MIRVANE_ROOT}/resources/strings ${MIRVANE_ROOT}/resources/EmbedStrings.cmake
    VERBATIM)
  set(PROJECT_VERSION 1.0.0.0)
  configure_file(${MIRVANE_ROOT}/resources/ProductVersion.cpp.in ${CMAKE_CURRENT_BINARY_DIR}/ProductVersion.cpp @ONLY)
  file(GLOB core_sources CONFIGURE_DEPENDS ${MIRVANE_ROOT}/framework/core/*.cpp)
  file(GLOB platform_sources CONFIGURE_DEPENDS ${MIRVANE_ROOT}/platform/*.cpp)
  add_executable(${name}
    ${ARG_SOURCES}
    ${core_sources}
    ${platform_sources}
    ${strings_cpp}
    ${CMAKE_CURRENT_BINARY_DIR}/ProductVersion.cpp
  )
  target_include_directories(${name} PRIVATE ${MIRVANE_ROOT})
  target_compile_options(${name} PRIVATE -Wall -Wextra -g -O1 -fsanitize=fuzzer,address,undefined
                                         -fno-sanitize-recover=undefined)
  if(MIRVANE_WERROR)
    target_compile_options(${name} PRIVATE -Werror)
  endif()
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE Qt6::Core Qt6::Gui ${CMAKE_DL_LIBS})
endfunction()
