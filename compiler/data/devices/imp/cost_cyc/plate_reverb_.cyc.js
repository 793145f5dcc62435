// signal processing of plate_reverb, per vector
function root_evaluate() {
  return 60 + 40 * vector_size;
}
