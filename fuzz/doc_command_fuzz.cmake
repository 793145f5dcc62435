ox_fuzz(doc_command_fuzz varnu_core)
target_sources(doc_command_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/doc/tests/command_bench.cpp)
target_include_directories(doc_command_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/doc/tests)
