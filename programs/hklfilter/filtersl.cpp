// filtersl: the reflections of a file kept by sin(theta)/lambda, I/sigma and index ranges.
#include "filter_program.hpp"

int main(int argc, char** argv) { return hklfilter::run(hklfilter::Kind::resolution, argc, argv); }
