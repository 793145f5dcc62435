include(${PROJECT_SOURCE_DIR}/cmake/ox_dsp_tools.cmake)
ox_bench(compile_bench vorn_compiler_core)
target_compile_definitions(compile_bench PRIVATE OX_VORN_COMPILER="$<TARGET_FILE:vorn_compiler>"
                                                 OX_DSP_TOOLS_DIR="${OX_DSP_TOOLS_DIR}")
add_dependencies(compile_bench vorn_compiler)
