# Reference (bench only): muparser.
find_package(muparser REQUIRED)
ox_bench(alg_bench ox_alg muparser::muparser)
