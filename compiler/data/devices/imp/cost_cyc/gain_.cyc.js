// signal processing of gain, per vector
function root_evaluate() {
  return 12 + 6 * vector_size;
}
