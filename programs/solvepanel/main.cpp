// solvepanel: the SHELXD control panel, started by orvex32 in the structure folder with the project ID.
#include "panel.hpp"

int main(int argc, char** argv) { return solvepanel::MAIN(argc > 1 ? argv[1] : ""); }
