// twinwriter: makes an HKLF 5 twin reflection file from the project's reflections and a twin law.
#include "twinwriter_window.hpp"

int main(int argc, char** argv) { return twinwriter::run(argc, argv); }
