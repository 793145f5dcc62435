// parameter computation of transfer_local, per control frame
function root_evaluate() {
  return 0;
}
