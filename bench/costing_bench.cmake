ox_bench(costing_bench vorn_compiler_core)
target_compile_definitions(costing_bench PRIVATE OX_DATA_DIR="${CMAKE_SOURCE_DIR}/compiler/data")
