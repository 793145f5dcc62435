// signal processing of delay_alignment, per vector
function root_evaluate() {
  return 8 + vector_size;
}
