ox_fuzz(gdi_image_fuzz plat_gui)
