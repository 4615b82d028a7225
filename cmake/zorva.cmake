# The fuzz build (clang): every library a fuzz target can reach carries coverage and the address and
# undefined-behaviour checks, not only the target's own file; a finding of either aborts the run.
if(ZORVA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ZORVA_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# One library per folder of native/: every .cpp in it, so adding a file needs no CMake edit.
# zorva_module(<name> [DEPS <targets...>]) builds native/<name>/ as target zorva_<name>.
function(zorva_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES_EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(excluded ${ARG_SOURCES_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX ${excluded})
  endforeach()
  if(NOT sources)
    # A folder with headers only becomes an interface library, so its dependants still link its deps.
    add_library(zorva_${name} INTERFACE)
    target_include_directories(zorva_${name} INTERFACE ${CMAKE_SOURCE_DIR}/native)
    target_link_libraries(zorva_${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(zorva_${name} STATIC ${sources})
  target_include_directories(zorva_${name} PUBLIC ${CMAKE_SOURCE_DIR}/native)
  target_link_libraries(zorva_${name} PUBLIC ${ARG_DEPS})
endfunction()

# zorva_tests(<folder> [DEPS <targets...>]) builds tests/<folder>/*_test.cpp into one
# GoogleTest binary, test_<folder>, and registers its tests with CTest.
function(zorva_tests folder)
  cmake_parse_arguments(ARG "" "" "DEPS;LABELS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
  if(NOT sources)
    return()
  endif()
  string(REPLACE "/" "_" target test_${folder})
  add_executable(${target} ${sources})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/native ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  include(GoogleTest)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${folder};${ARG_LABELS}")
endfunction()
