// signal processing of router_NxM_basic, per vector
function root_evaluate() {
  return 10 + output_count * vector_size;
}
