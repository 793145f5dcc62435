// signal processing of converter_fix_to_float, per vector
function root_evaluate() {
  return 8 + 2 * vector_size;
}
