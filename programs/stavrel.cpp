// Entry of the personnel program: the application, its main window, the message loop.

#include "Uccardentry.h"
#include "Ustavrel.h"
#include "Ustavrelapp.h"

int main(int argc, char **argv)
{
    // The worker tables open the card through the card library.
    SetWorkerCardHook(&OpenWorkerCardThroughLibrary);
    return RunProgram(argc, argv, [] { return std::make_unique<Tfmain>(); });
}
