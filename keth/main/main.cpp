// The program's entry: the application object exists from static
// initialisation on; the entry function opens the window and runs the loop.
#include "bkapplication.h"

int main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    return WinMain(nullptr, nullptr, "", 1);
}
