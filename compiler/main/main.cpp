// vorn_compiler: compiles one design file (see ox/pdd/entry.h for the command line).
#include "ox/pdd/entry.h"
#include "ox/pte/pte_api.h"

int main(int argc, char** argv) { return ox::pdd::compiler_main(argc, argv, ox::pte::pte_api_make); }
