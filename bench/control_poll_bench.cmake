ox_bench(control_poll_bench "$<LINK_LIBRARY:WHOLE_ARCHIVE,oxcman_core>" plugin_entry varnu_core control_sim_harness
         oxsim_idl)
target_compile_definitions(control_poll_bench PRIVATE OX_SHIPPED_CONFIG="${PROJECT_SOURCE_DIR}/config")
