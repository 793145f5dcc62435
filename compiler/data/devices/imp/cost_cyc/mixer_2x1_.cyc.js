// signal processing of mixer_2x1, per vector
function root_evaluate() {
  return 10 + 3 * vector_size;
}
