ox_fuzz(design_fuzz vorn_compiler_core)
include(${PROJECT_SOURCE_DIR}/cmake/ox_dsp_tools.cmake)
target_compile_definitions(design_fuzz PRIVATE OX_DSP_TOOLS_DIR="${OX_DSP_TOOLS_DIR}"
                                               OX_COMPILER_DATA_DIR="${PROJECT_SOURCE_DIR}/compiler/data")
# The code generator reads the tools' base folder.
add_dependencies(design_fuzz compiler_base_data)
