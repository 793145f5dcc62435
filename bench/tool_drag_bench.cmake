ox_bench(tool_drag_bench varnu_core)
add_dependencies(tool_drag_bench kiv_probe)
target_compile_definitions(tool_drag_bench PRIVATE KIV_PROBE="$<TARGET_FILE:kiv_probe>")
