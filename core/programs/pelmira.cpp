// Entry of the gifted-pupils program: the application, its main window, the message loop.

#include "Uccardentry.h"
#include "Upelmira.h"
#include "Ustavrelapp.h"

int main(int argc, char **argv)
{
    // The worker tables open the card through the card library.
    SetWorkerCardHook(&OpenWorkerCardThroughLibrary);
    return RunProgram(argc, argv, [] { return std::make_unique<pelmira::Tfmain>(); });
}
