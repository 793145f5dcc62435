ox_bench(startup_bench plat_gui)
find_package(X11 REQUIRED)
target_link_libraries(startup_bench PRIVATE X11::X11)
add_dependencies(startup_bench Varnu varnu_plugins varnu_samples)
target_compile_definitions(startup_bench PRIVATE VARNU_PROGRAM="$<TARGET_FILE:Varnu>"
                           OX_SAMPLE_PROJECT="${PROJECT_BINARY_DIR}/app/main/samples/sample.vpa")
