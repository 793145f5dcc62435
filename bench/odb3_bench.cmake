# Reference (bench only): SQLite.
find_package(SQLite3 REQUIRED)
ox_bench(odb3_bench odb3 SQLite::SQLite3)
