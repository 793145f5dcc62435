# What keeps a clean build of the suite affordable on a small machine.
#
# Linker: lld when the compiler can use it. The test programs and benchmarks link large static
# libraries with full debug info, which the default linker takes two to three times as long over.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld OX_HAVE_LLD)
if(OX_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Test programs and benchmarks carry line tables only (-g1) where the build has debug info: the
# variable tracking of full debug info over their long test bodies took about half of their
# compile time, and their objects were four times the size. Back traces and sanitizer reports
# keep file and line; the libraries they test keep full debug info.
option(OX_TEST_LINE_TABLES "Test programs and benchmarks with line-table debug info only" ON)

# Every executable linking GoogleTest or Google Benchmark, in every folder of the build; called
# once all modules are added, so programs added anywhere are covered without their own call.
function(ox_tune_test_programs dir)
  if(NOT OX_TEST_LINE_TABLES)
    return()
  endif()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "EXECUTABLE")
      continue()
    endif()
    get_target_property(libs ${target} LINK_LIBRARIES)
    if(libs MATCHES "GTest::|benchmark::")
      target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Debug>:-g1>)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    ox_tune_test_programs(${sub})
  endforeach()
endfunction()
