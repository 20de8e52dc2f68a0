// vcifs: the CIF syntax checker's silent form, which leaves the error count in vcif.out.
#include "vcif_main.hpp"

int main(int argc, char** argv) { return vcif::run(argc, argv, true); }
