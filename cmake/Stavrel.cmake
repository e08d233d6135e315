# Helpers shared by every folder: one static library per folder, tests labelled by folder.

# stavrel_library(<name> SOURCES ... [LIBS ...])
function(stavrel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${STAVREL_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

# stavrel_test(<name> LABEL <folder> SOURCES ... [LIBS ...] [WIDGETS] [DATABASE])
# One executable per test source group; every test carries the label of the folder it tests.
# WIDGETS runs it on the offscreen platform (SCREEN 1024x768: on a screen of that size, from
# tests/support/screen-<size>.json); DATABASE makes it wait for the template database.
function(stavrel_test name)
  cmake_parse_arguments(ARG "WIDGETS;DATABASE" "LABEL;SCREEN" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  target_compile_options(${name} PRIVATE ${STAVREL_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} stavrel_testsupport GTest::gtest GTest::gmock)
  add_test(NAME ${name} COMMAND ${name})
  set(env "STAVREL_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  if(ARG_WIDGETS AND ARG_SCREEN)
    list(APPEND env "QT_QPA_PLATFORM=offscreen:configfile=${PROJECT_SOURCE_DIR}/tests/support/screen-${ARG_SCREEN}.json")
  elseif(ARG_WIDGETS)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  if(STAVREL_SANITIZE)
    # The sanitizers' options of the test command (scripts/test.sh), so that a test run alone by
    # ctest checks the same: the reduced check for a definition made twice, as every plug-in
    # carries its own copy of the libraries the program is made of.
    list(APPEND env "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_odr_violation=1"
         "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan.supp:print_suppressions=0"
         "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABEL}" ENVIRONMENT "${env}" TIMEOUT 600)
  if(ARG_DATABASE)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED stavrel_db)
  endif()
endfunction()

# stavrel_program(<name> SOURCES ... [LIBS ...]): an executable of the program folder.
function(stavrel_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${STAVREL_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
endfunction()
