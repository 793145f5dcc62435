ox_fuzz(clipboard_emf_fuzz plat_gui)
target_include_directories(clipboard_emf_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/platform/gui/src)
