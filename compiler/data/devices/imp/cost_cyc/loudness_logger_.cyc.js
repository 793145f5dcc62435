// signal processing of loudness_logger, per vector
function root_evaluate() {
  return 30 + 10 * vector_size;
}
