ox_fuzz(archive_fuzz project_core)
