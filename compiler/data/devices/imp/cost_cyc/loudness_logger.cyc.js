// parameter computation of loudness_logger, per control frame
function root_evaluate() {
  return 30;
}
