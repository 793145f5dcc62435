# ox_module(<target> [SHARED] [SOURCE_DIRS dir...] [INCLUDE_DIRS dir...] [DEPS lib...] [TEST_DEPS lib...]
#           [APART <entry> <filter>])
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
# none failed, which the tests registered here report as skipped (SKIP_RETURN_CODE), never passed.
# It gives a program run without TMPDIR or the XDG folders private ones (ox_test_scratch, which
# the benchmarks use too). Its folder is on every test program's include path: needs_root.h has
# OX_REQUIRE_ROOT, for the cases that act as another user.
add_library(ox_test_scratch STATIC ${PROJECT_SOURCE_DIR}/tests/main/scratch_folders.cpp)
target_include_directories(ox_test_scratch PUBLIC ${PROJECT_SOURCE_DIR}/tests/main)
add_library(ox_test_main STATIC ${PROJECT_SOURCE_DIR}/tests/main/test_main.cpp)
target_include_directories(ox_test_main PUBLIC ${PROJECT_SOURCE_DIR}/tests/main)
target_link_libraries(ox_test_main PUBLIC GTest::gtest PRIVATE ox_test_scratch)
set(OX_TEST_SKIPPED 77)

# ox_tests(<name> <lib>... [APART <entry> <filter>]): every .cpp in the current folder's tests/
# built into one program <name>_tests, linked with the libraries and registered with CTest as
# <name>. For folders that add to another folder's library (doc/ to varnu_core) and so need a test
# program of their own. APART makes the cases that the GoogleTest filter matches a CTest entry of
# their own, <name>_<entry>, which <name> leaves out: cases that skip as a whole where the others
# run (those that need root, OX_REQUIRE_ROOT) then never hide the others' results. Programs
# registered with add_test do the same by hand: two entries with complementary --gtest_filter.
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
    set(entries ${name})
    set(rest "")
    if(T_APART)
      list(GET T_APART 0 apart)
      list(GET T_APART 1 filter)
      list(APPEND entries ${name}_${apart})
      set(rest --gtest_filter=-${filter})
    endif()
    # Run from the build root, the same folder whichever module the test belongs to.
    add_test(NAME ${name} COMMAND ${name}_tests --gtest_brief=1 ${rest} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    if(T_APART)
      add_test(NAME ${name}_${apart} COMMAND ${name}_tests --gtest_brief=1 --gtest_filter=${filter}
               WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    endif()
    set_tests_properties(${entries} PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE ${OX_TEST_SKIPPED})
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
