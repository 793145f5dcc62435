ox_fuzz(doc_paste_fuzz varnu_core)
