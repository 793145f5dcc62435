// parameter computation of stream_recorder, per control frame
function root_evaluate() {
  return 30;
}
