# The project's own targets that `target` links, directly or through others,
# itself included.
function(earlink_linked_project_targets target out)
  set(seen)
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue next)
    if(next IN_LIST seen OR NOT TARGET ${next})
      continue()
    endif()
    get_target_property(imported ${next} IMPORTED)
    if(imported)
      continue()
    endif()
    list(APPEND seen ${next})
    get_target_property(type ${next} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${next} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(links ${next} LINK_LIBRARIES)
    endif()
    if(links)
      list(APPEND queue ${links})
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# earlink_add_fuzz_target(<fuzzer> STEM <Stem> REPLAY_TEST <name> LIBS ... MAX_LEN <bytes> [DICT <file>])
#
# One fuzz target from the sources <Stem>FuzzEntry.cpp, <Stem>Fuzzer.cpp and
# <Stem>ReplayTest.cpp in the calling folder. The entry is shared: libFuzzer
# drives it in clang builds, and the replay test feeds it the checked-in corpus
# (FUZZ_CORPUS_DIR, the folder's corpus/) in every build.
function(earlink_add_fuzz_target fuzzer)
  cmake_parse_arguments(ARG "" "STEM;REPLAY_TEST;MAX_LEN;DICT" "LIBS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  set(entry ${fuzzer}_entry)
  add_library(${entry} STATIC ${ARG_STEM}FuzzEntry.cpp)
  target_include_directories(${entry} PUBLIC ${EARLINK_ROOT})
  target_link_libraries(${entry} PUBLIC ${ARG_LIBS})

  earlink_add_test(${ARG_REPLAY_TEST} SOURCES ${ARG_STEM}ReplayTest.cpp LIBS ${entry})
  target_compile_definitions(${ARG_REPLAY_TEST} PRIVATE FUZZ_CORPUS_DIR="${dir}/corpus")

  if(EARLINK_FUZZ_COVERAGE)
    # The fuzzer sees the code it drives: its entry and every library of the
    # project that the entry links. Nothing else needs the instrumentation.
    earlink_linked_project_targets(${entry} driven)
    foreach(target IN LISTS driven)
      target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
    endforeach()
  endif()

  if(CMAKE_CXX_COMPILER_ID MATCHES Clang)
    add_executable(${fuzzer} ${ARG_STEM}Fuzzer.cpp)
    target_compile_options(${fuzzer} PRIVATE -fsanitize=fuzzer)
    target_link_options(${fuzzer} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${fuzzer} PRIVATE ${entry})
    set(dict "")
    if(ARG_DICT)
      set(dict -dict=${dir}/${ARG_DICT})
    endif()
    # A bounded run for CI. New inputs go to the build folder, never into the
    # checked-in seeds.
    file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/corpus-work)
    add_test(NAME ${fuzzer}_bounded
      COMMAND ${fuzzer} -max_total_time=30 -max_len=${ARG_MAX_LEN} -rss_limit_mb=2048 ${dict}
              ${CMAKE_CURRENT_BINARY_DIR}/corpus-work ${dir}/corpus)
    set_tests_properties(${fuzzer}_bounded PROPERTIES TIMEOUT 120 LABELS fuzz)
  endif()
endfunction()
