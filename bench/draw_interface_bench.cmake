ox_bench(draw_interface_bench varnu_core)
add_dependencies(draw_interface_bench kiv_probe)
target_compile_definitions(draw_interface_bench PRIVATE KIV_PROBE="$<TARGET_FILE:kiv_probe>")
