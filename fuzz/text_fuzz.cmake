ox_fuzz(text_fuzz ox_foundation)
