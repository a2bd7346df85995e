# earlink_share_precompiled_headers(): once every target is defined, gives
# targets precompiled headers that many of them share, each made once.
#
# Every test executable parses the test framework's headers from one shared
# precompiled header. With EARLINK_PRECOMPILE_HEADERS (the thread sanitizer's
# build; the address sanitizer's build, compiled one file at a time, is the one
# that checks that every file includes what it uses) every target also parses
# the standard library's and the JSON library's headers from one.
#
# A precompiled header serves only compiles with its own code-generation
# settings and with every macro it was made with, so each kind of target has
# one of its own, made by a small target of exactly that kind: test
# executables; position-independent code (shared libraries, the plug-in's
# libraries); other code; each of the last two with default or with hidden
# visibility. Only the tests' one is made with macros (the framework's and the
# formatter's, which every test executable has).

set(EARLINK_PRECOMPILED_STANDARD_HEADERS
  <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstddef> <cstdint> <cstring> <deque>
  <functional> <map> <memory> <mutex> <optional> <set> <span> <string> <string_view> <thread>
  <unordered_map> <unordered_set> <utility> <variant> <vector> <nlohmann/json.hpp>)

# The targets defined in `dir` and the folders below it.
function(earlink_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    earlink_targets_below(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(earlink_precompiled_header_donor name)
  cmake_parse_arguments(ARG "PIC;HIDDEN" "" "HEADERS;LIBS" ${ARGN})
  set(stub ${CMAKE_BINARY_DIR}/earlink_pch/${name}.cpp)
  file(CONFIGURE OUTPUT ${stub} CONTENT "// Makes the precompiled header ${name} shares.\n")
  add_library(${name} OBJECT ${stub})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_precompile_headers(${name} PRIVATE ${ARG_HEADERS})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ${ARG_PIC} UNITY_BUILD OFF)
  if(ARG_HIDDEN)
    set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  endif()
endfunction()

function(earlink_share_precompiled_headers)
  set(standard)
  if(EARLINK_PRECOMPILE_HEADERS)
    set(standard ${EARLINK_PRECOMPILED_STANDARD_HEADERS})
  endif()
  earlink_precompiled_header_donor(earlink_pch_tests
    HEADERS ${standard} <gtest/gtest.h> <gmock/gmock.h>
    LIBS platform_testing GTest::gmock GTest::gtest_main)
  if(EARLINK_PRECOMPILE_HEADERS)
    earlink_precompiled_header_donor(earlink_pch_code HEADERS ${standard})
    earlink_precompiled_header_donor(earlink_pch_code_hidden HIDDEN HEADERS ${standard})
    earlink_precompiled_header_donor(earlink_pch_pic PIC HEADERS ${standard})
    earlink_precompiled_header_donor(earlink_pch_pic_hidden PIC HIDDEN HEADERS ${standard})
  endif()

  earlink_targets_below(${CMAKE_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
       OR target MATCHES "^earlink_pch_")
      continue()
    endif()
    get_target_property(test ${target} EARLINK_TEST)
    if(test)
      target_precompile_headers(${target} REUSE_FROM earlink_pch_tests)
      continue()
    endif()
    if(NOT EARLINK_PRECOMPILE_HEADERS)
      continue()
    endif()
    get_target_property(pic ${target} POSITION_INDEPENDENT_CODE)
    get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
    set(donor earlink_pch_code)
    if(pic OR type MATCHES "^(SHARED|MODULE)_LIBRARY$")
      set(donor earlink_pch_pic)
    endif()
    if(visibility STREQUAL "hidden")
      set(donor ${donor}_hidden)
    endif()
    target_precompile_headers(${target} REUSE_FROM ${donor})
  endforeach()
endfunction()
