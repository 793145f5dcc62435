// parameter computation of plate_reverb, per control frame
function root_evaluate() {
  return 90;
}
