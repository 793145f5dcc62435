# ox_module(<target> [SHARED] [SOURCE_DIRS dir...] [INCLUDE_DIRS dir...] [DEPS lib...] [TEST_DEPS lib...]
#           [APART <entry> <filter>...])
#
# One static library per module; SHARED for the platform layer, which, like the system it stands
# for, exists once per process: the host and every plug-in share its handles and windows.
# Sources are every .cpp under the given source folders (default: src), public headers live
# under include/. Tests are every .cpp in tests/, built into one program
# <target>_tests and registered with CTest (APART as for ox_tests below).
function(ox_module target)
  cmake_parse_arguments(M "SHARED" "" "SOURCE_DIRS;INCLUDE_DIRS;DEPS;TEST_DEPS;APART" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY OX_MODULE_TARGETS ${target})
  set_property(GLOBAL PROPERTY OX_MODULE_DEPS_${target} ${M_DEPS})
  if(NOT M_SOURCE_DIRS)
    set(M_SOURCE_DIRS src)
  endif()
  if(NOT M_INCLUDE_DIRS)
    set(M_INCLUDE_DIRS include)
  endif()
  set(srcs "")
  foreach(d IN LISTS M_SOURCE_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.c)
    list(APPEND srcs ${found})
  endforeach()
  if(srcs AND M_SHARED)
    add_library(${target} SHARED ${srcs})
    set(scope PUBLIC)
  elseif(srcs)
    add_library(${target} STATIC ${srcs})
    set(scope PUBLIC)
  else()
    add_library(${target} INTERFACE)  # headers only, so far
    set(scope INTERFACE)
  endif()
  foreach(d IN LISTS M_INCLUDE_DIRS)
    target_include_directories(${target} ${scope} ${CMAKE_CURRENT_SOURCE_DIR}/${d})
  endforeach()
  target_link_libraries(${target} ${scope} ${M_DEPS})

  set(apart "")
  if(M_APART)
    set(apart APART ${M_APART})
  endif()
  ox_tests(${target} ${target} ${M_TEST_DEPS} ${apart})
endfunction()

# The main of every test program (tests/main/test_main.cpp): exit code 77 when cases skipped and
# none failed, which the entries apart registered here report as skipped (SKIP_RETURN_CODE), never
# passed, and the others as failed.
# It gives a program run without TMPDIR or the XDG folders private ones (ox_test_scratch, which
# the benchmarks use too). Its folder is on every test program's include path: needs_root.h has
# OX_REQUIRE_ROOT, for the cases that act as another user, and other_user.h the child processes
# that act as one.
add_library(ox_test_scratch STATIC ${PROJECT_SOURCE_DIR}/tests/main/scratch_folders.cpp)
target_include_directories(ox_test_scratch PUBLIC ${PROJECT_SOURCE_DIR}/tests/main)
add_library(ox_test_main STATIC ${PROJECT_SOURCE_DIR}/tests/main/test_main.cpp)
target_include_directories(ox_test_main PUBLIC ${PROJECT_SOURCE_DIR}/tests/main)
target_link_libraries(ox_test_main PUBLIC GTest::gtest PRIVATE ox_test_scratch)
set(OX_TEST_SKIPPED 77)

# ox_test_entries(<name> <program> [TIMEOUT <seconds>] [WORKING_DIRECTORY <folder>]
#                 [APART <entry> <filter> [<entry> <filter>...]])
# Registers a GoogleTest program with CTest as <name>. APART makes the cases that a filter matches
# a CTest entry of their own, <name>_<entry>; a case goes to the first entry whose filter matches
# it, and <name> keeps those no filter matches. Cases that skip for the machine they run on sit
# apart, one entry for each reason, so that their skip never hides the other cases' results:
# those that need root (OX_REQUIRE_ROOT), a network adapter, a pid namespace, an X server and
# window manager, or a build without a sanitizer. An entry apart reports a skip as skipped, never
# passed; in <name> a skip is a fault (exit code 77 fails it), so a case that skips for the
# machine is never left among the others. A filter is GoogleTest's positive patterns, ":" between
# them. TIMEOUT defaults to 600.
function(ox_test_entries name program)
  cmake_parse_arguments(E "" "TIMEOUT;WORKING_DIRECTORY" "APART" ${ARGN})
  if(NOT E_TIMEOUT)
    set(E_TIMEOUT 600)
  endif()
  set(where "")
  if(E_WORKING_DIRECTORY)
    set(where WORKING_DIRECTORY ${E_WORKING_DIRECTORY})
  endif()
  list(LENGTH E_APART count)
  math(EXPR odd "${count} % 2")
  if(odd)
    message(FATAL_ERROR "${name}: APART takes an entry and a filter for each entry")
  endif()
  # The filters of the entries before each one, which it leaves to them.
  set(taken "")
  set(apart_tests "")
  set(apart_filters "")
  while(E_APART)
    list(POP_FRONT E_APART entry filter)
    if(taken)
      list(APPEND apart_filters "${filter}-${taken}")
      string(APPEND taken ":${filter}")
    else()
      list(APPEND apart_filters "${filter}")
      set(taken "${filter}")
    endif()
    list(APPEND apart_tests ${name}_${entry})
  endwhile()
  set(rest "")
  if(taken)
    set(rest --gtest_filter=-${taken})
  endif()
  add_test(NAME ${name} COMMAND ${program} --gtest_brief=1 ${rest} ${where})
  foreach(test filter IN ZIP_LISTS apart_tests apart_filters)
    add_test(NAME ${test} COMMAND ${program} --gtest_brief=1 --gtest_filter=${filter} ${where})
  endforeach()
  set_tests_properties(${name} ${apart_tests} PROPERTIES TIMEOUT ${E_TIMEOUT})
  if(apart_tests)
    set_tests_properties(${apart_tests} PROPERTIES SKIP_RETURN_CODE ${OX_TEST_SKIPPED})
  endif()
endfunction()

# ox_tests(<name> <lib>... [APART <entry> <filter>...]): every .cpp in the current folder's tests/
# built into one program <name>_tests, linked with the libraries and registered with CTest as
# <name>, run from the build root (ox_test_entries, APART included). For folders that add to
# another folder's library (doc/ to varnu_core) and so need a test program of their own.
function(ox_tests name)
  cmake_parse_arguments(T "" "" "APART" ${ARGN})
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(tests)
    add_executable(${name}_tests ${tests})
    target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    # Fixtures are found through this, not __FILE__, which is relative when a compiler cache
    # rewrites paths.
    target_compile_definitions(${name}_tests PRIVATE OX_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests")
    target_link_libraries(${name}_tests PRIVATE ${T_UNPARSED_ARGUMENTS} GTest::gmock ox_test_main Threads::Threads)
    # Run from the build root, the same folder whichever module the test belongs to.
    ox_test_entries(${name} ${name}_tests WORKING_DIRECTORY ${CMAKE_BINARY_DIR} APART ${T_APART})
  endif()
endfunction()

# Modules are added in building order and a module may depend only on modules added before it,
# so no two libraries link each other both ways. Called once every module is added.
function(ox_check_building_order)
  get_property(modules GLOBAL PROPERTY OX_MODULE_TARGETS)
  set(below "")
  foreach(module IN LISTS modules)
    get_property(deps GLOBAL PROPERTY OX_MODULE_DEPS_${module})
    foreach(dep IN LISTS deps)
      if(dep IN_LIST modules AND NOT dep IN_LIST below)
        message(FATAL_ERROR "${module} depends on ${dep}, which is not below it in the building order")
      endif()
    endforeach()
    list(APPEND below ${module})
  endforeach()
endfunction()
