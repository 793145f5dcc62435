ox_fuzz(lxml_fuzz ox_foundation)
