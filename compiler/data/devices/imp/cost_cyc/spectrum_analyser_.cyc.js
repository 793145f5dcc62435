// signal processing of spectrum_analyser, per vector
function root_evaluate() {
  return 50 + 20 * vector_size;
}
