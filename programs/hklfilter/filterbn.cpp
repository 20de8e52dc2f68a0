// filterbn: the reflections of a file kept by batch number.
#include "filter_program.hpp"

int main(int argc, char** argv) { return hklfilter::run(hklfilter::Kind::batch, argc, argv); }
