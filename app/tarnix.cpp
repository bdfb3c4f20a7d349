#include "tarnixSNP.h"

int main(int argc, char **argv) { return tarnix_main(argc, argv); }
