// Entry of the gifted-pupils program: the application, its main window, the message loop.

#include "Upelmira.h"
#include "Ustavrelapp.h"

int main(int argc, char **argv)
{
    return RunProgram(argc, argv, [] { return std::make_unique<pelmira::Tfmain>(); });
}
