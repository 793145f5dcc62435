ox_bench(lxml_bench ox_foundation expat)
