// signal processing of transmitter_stream, per vector
function root_evaluate() {
  return 12 + 2 * vector_size;
}
