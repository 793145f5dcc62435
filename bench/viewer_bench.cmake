ox_bench(viewer_bench varnu_core)
add_dependencies(viewer_bench kiv_probe)
target_compile_definitions(viewer_bench PRIVATE KIV_PROBE="$<TARGET_FILE:kiv_probe>")
