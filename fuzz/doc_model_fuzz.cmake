ox_fuzz(doc_model_fuzz varnu_core)
