// signal processing of programme_mixer, per vector
function root_evaluate() {
  return 20 + 11 * vector_size;
}
