/*
 * Runs the configurator window through ToolWindow::run, returning its exit code.
 */
#include "harrowgatewindow.h"
#include "toolwindow.h"

int main(int argc, char *argv[])
{
    return ToolWindow::run<harrowgate::Brackwell>(argc, argv);
}
