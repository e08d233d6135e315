// Entry of the personnel program: the application, its main window, the message loop.

#include "Ustavrel.h"
#include "Ustavrelapp.h"

int main(int argc, char **argv)
{
    return RunProgram(argc, argv, [] { return std::make_unique<Tfmain>(); });
}
