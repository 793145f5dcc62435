ox_fuzz(avi_fuzz plat_gui)
