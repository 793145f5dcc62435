// signal processing of stream_recorder, per vector
function root_evaluate() {
  return 16 + 2 * vector_size;
}
