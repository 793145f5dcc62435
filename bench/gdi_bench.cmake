ox_bench(gdi_bench plat_gui)
