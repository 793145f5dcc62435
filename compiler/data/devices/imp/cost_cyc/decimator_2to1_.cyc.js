// signal processing of decimator_2to1, per vector
function root_evaluate() {
  return 20 + 8 * vector_size;
}
