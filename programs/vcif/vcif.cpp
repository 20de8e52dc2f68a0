// vcif: the CIF syntax checker, listing the errors it finds.
#include "vcif_main.hpp"

int main(int argc, char** argv) { return vcif::run(argc, argv, false); }
