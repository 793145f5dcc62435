/* converter_float_to_fix: parameter computation, once per control frame. */

/* Nothing to compute: the transfer is set up by the kernel's DMA chains. */
