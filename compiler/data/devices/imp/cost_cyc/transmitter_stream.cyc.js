// parameter computation of transmitter_stream, per control frame
function root_evaluate() {
  return 26;
}
