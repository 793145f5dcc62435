/* converter_fix_to_float: parameter computation, once per control frame. */

/* Nothing to compute: the transfer is set up by the kernel's DMA chains. */
