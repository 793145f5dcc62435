ox_fuzz(object_ref_fuzz oxcman_corba)
target_include_directories(object_ref_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/tools/control_server_sim/harness/include)
