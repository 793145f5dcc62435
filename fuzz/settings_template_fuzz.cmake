ox_fuzz(settings_template_fuzz "$<LINK_LIBRARY:WHOLE_ARCHIVE,project_core>" plugin_entry fake_host)
