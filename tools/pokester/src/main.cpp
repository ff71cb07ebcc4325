// pokester X Y: sends one touch tap at screen position (X, Y) straight into
// the touch screen's input device, so every program takes it for a finger.
#include "Pokester.h"

int main(int argc, char** argv) { return runPokester(argc, argv); }
