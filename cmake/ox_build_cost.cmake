# What keeps a clean build of the suite affordable on a small machine.
#
# Linker: lld when the compiler can use it. The test programs and benchmarks link large static
# libraries, which the default linker takes two to three times as long over.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld OX_HAVE_LLD)
if(OX_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Debug info: RelWithDebInfo carries line tables only (-g1): the variable tracking of full debug
# info took about a third of a library's compile time and half of a test program's. Back traces,
# sanitizer reports and suppressions keep file, line and inlined frames. OFF, or a Debug build,
# gives full debug info.
option(OX_LINE_TABLES "RelWithDebInfo with line-table debug info only (-g1)" ON)
if(OX_LINE_TABLES)
  add_compile_options($<$<CONFIG:RelWithDebInfo>:-g1>)
endif()

# Test programs: optimised for debugging (-Og) in RelWithDebInfo, which generates their long test
# bodies in about half the time of -O2 (the libraries they test, and the benchmarks, keep -O2);
# and compiled in groups of source files (unity build), since most of a test file's compile time
# is parsing the standard library, GoogleTest and the module's headers, which a group parses once.
#
# Files of a group share one translation unit, so their file-local names must differ. A file's
# group is a hash of its path modulo a power of two, so adding a file never moves the others:
# only the new file meets new neighbours, and a program growing past a power of two only splits
# groups. A file that cannot share its group is compiled alone: listed below, or with
# SKIP_UNITY_BUILD_INCLUSION set in its folder.
option(OX_UNITY_TESTS "Test programs compiled in groups of source files" ON)
set(OX_UNITY_TESTS_GROUP 12 CACHE STRING "Largest average number of source files per group of a test program")
# Libraries too: their files spend most of a compile parsing and instantiating the
# same headers. Smaller groups, since the optimiser works on them.
option(OX_UNITY_LIBS "Libraries compiled in groups of source files" ON)
set(OX_UNITY_LIBS_GROUP 6 CACHE STRING "Largest average number of source files per group of a library")
set(OX_UNITY_ALONE
  # File-local names or using-directives that meet another file of their group.
  alg/src/token.cpp
  alg/src/tokenizer.cpp
  doc/src/doc_tool_wire.cpp
  panels/src/tessin_handler.cpp
  plugins/project/src/project/template.cpp
  plugins/project/src/project/template_file.cpp
  plugins/project/src/project/version_check.cpp
  tools/dsp_toolchain/src/linker.cpp
  app/main/tests/x11_run_test.cpp
  app/tests/win_window_test.cpp
  app/tests/x11_accelerator_test.cpp
  app/tests/x11_click_test.cpp
  compiler/tests/data_readers_test.cpp
  compiler/tests/dsp_memory_test.cpp
  compiler/tests/resource_report_test.cpp
  compiler/tests/script_engine_test.cpp
  compiler/tests/system_test.cpp
  compiler/tests/uberscope_test.cpp
  foundation/preprocessor/tests/msxml_preprocessor_test.cpp
  panels/tests/ring_test.cpp
  platform/gui/tests/commctrl_animate_test.cpp
  platform/gui/tests/gdi_files_test.cpp
  platform/gui/tests/x11_presenter_test.cpp
  platform/gui/tests/x11_screen_test.cpp
  platform/gui/tests/xvfb_wm_test.cpp
  plugins/oxcman_if/corba/tests/proxy_test.cpp
  plugins/oxcman_if/tests/password_dialog_test.cpp
  plugins/oxcman_if/tests/preset_test.cpp
  plugins/oxcman_if/tests/status_display_test.cpp
  tests/e2e/reachability_test.cpp
  tests/e2e/x11_crawl_test.cpp
  ui/tests/gdi_dc_tests.cpp
  ui/tests/gdi_image_list_tests.cpp
  ui/tests/lwin_window_tests.cpp
  ui/tests/lyt_layout_tests.cpp
)

function(ox_unity_groups target group_size)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(files "")
  set(count 0)
  foreach(src IN LISTS sources)
    get_filename_component(path ${src} ABSOLUTE BASE_DIR ${dir})
    file(RELATIVE_PATH name ${PROJECT_SOURCE_DIR} ${path})
    get_source_file_property(skip ${path} TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
    if(NOT name MATCHES "\\.(cpp|cc|cxx)$")
      continue()
    endif()
    math(EXPR count "${count} + 1")   # files alone count too, so listing one moves no group
    if(NOT skip AND NOT name IN_LIST OX_UNITY_ALONE)
      list(APPEND files ${name})
    endif()
  endforeach()
  set(groups 1)
  while(groups LESS count AND groups LESS_EQUAL 4096)
    math(EXPR size "(${count} + ${groups} - 1) / ${groups}")
    if(size LESS_EQUAL group_size)
      break()
    endif()
    math(EXPR groups "${groups} * 2")
  endwhile()
  foreach(name IN LISTS files)
    string(MD5 hash ${name})
    string(SUBSTRING ${hash} 0 6 hash)
    math(EXPR group "0x${hash} % ${groups}")
    set_source_files_properties(${PROJECT_SOURCE_DIR}/${name} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP g${group})
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # A fixture in an anonymous namespace is a base of its tests; inside a group it reads as
  # coming from a header. GCC's warning only: clang does not know the option.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

# Every executable linking GoogleTest, and every library, in every folder of the build; called
# once all modules are added, so targets added anywhere are covered without their own call.
function(ox_tune_test_programs dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC|SHARED|MODULE)_LIBRARY$")
      # A plug-in's core library holds its registering initialisers and command handlers beside
      # the code that tests and benchmarks link alone: grouped, one needed file would pull in
      # the plug-in entry's symbols with its neighbours.
      get_target_property(libs ${target} LINK_LIBRARIES)
      if(OX_UNITY_LIBS AND NOT libs MATCHES "plugin_entry")
        ox_unity_groups(${target} ${OX_UNITY_LIBS_GROUP})
      endif()
      continue()
    endif()
    if(NOT type STREQUAL "EXECUTABLE")
      continue()
    endif()
    get_target_property(libs ${target} LINK_LIBRARIES)
    if(NOT libs MATCHES "GTest::|ox_test_main")
      continue()
    endif()
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-Og>)
    if(OX_UNITY_TESTS)
      ox_unity_groups(${target} ${OX_UNITY_TESTS_GROUP})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    ox_tune_test_programs(${sub})
  endforeach()
endfunction()
