// signal processing of probe_signal, per vector
function root_evaluate() {
  return 8 + vector_size;
}
