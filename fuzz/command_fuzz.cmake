ox_fuzz(command_fuzz varnu_core)
