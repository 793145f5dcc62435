// parameter computation of lookahead_limiter, per control frame
function root_evaluate() {
  return 60;
}
