ox_fuzz(tool_xml_fuzz ox_fuzz_command_bench)
add_dependencies(tool_xml_fuzz kiv_probe)
target_compile_definitions(tool_xml_fuzz PRIVATE KIV_PROBE="$<TARGET_FILE:kiv_probe>")
