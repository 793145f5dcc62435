ox_fuzz(cmdline_fuzz ox_foundation)
