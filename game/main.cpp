// voltaris: the process entry. Everything happens in voltaris_main (game/voltaris_main.cpp), which is
// part of the game library, so test programs that link the libraries never see a second `main`.
#include "game/voltaris_main.h"

int main(int argc, char **argv)
{
    return voltaris_main(argc, argv);
}
