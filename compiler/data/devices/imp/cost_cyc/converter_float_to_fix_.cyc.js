// signal processing of converter_float_to_fix, per vector
function root_evaluate() {
  return 10 + 2 * vector_size;
}
