// fenwright-cli: Fenwright's command line as a console program. It links no
// window libraries, starts quicker and smaller than the window program, and
// a command prompt waits for it like for any other console program.
#include "commandline.h"

int main(int argc, char **argv)
{
    return CommandLine::runProgram(argc, argv);
}
