ox_fuzz(doc_command_fuzz ox_fuzz_command_bench)
# The device and media stand-ins that the debug and window commands call.
target_compile_definitions(doc_command_fuzz PRIVATE OX_OUTSIDE_PLUGIN_DIR="${CMAKE_BINARY_DIR}/outside_plugins")
add_dependencies(doc_command_fuzz outside_device outside_media)
