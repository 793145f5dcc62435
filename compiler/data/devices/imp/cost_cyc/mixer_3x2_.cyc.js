// signal processing of mixer_3x2, per vector
function root_evaluate() {
  return 16 + 9 * vector_size;
}
