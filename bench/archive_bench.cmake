ox_bench(archive_bench project_core)
