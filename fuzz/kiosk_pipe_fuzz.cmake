ox_fuzz(kiosk_pipe_fuzz cadmel_core)
