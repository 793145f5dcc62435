// signal processing of lookahead_limiter, per vector
function root_evaluate() {
  return 40 + 18 * vector_size;
}
