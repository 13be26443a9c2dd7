/*
 * Starts the tool, with Brackwell as its window, through ToolWindow::run.
 */
#include "brackwellwindow.h"
#include "toolwindow.h"

int main(int argc, char *argv[])
{
    return ToolWindow::run<Brackwell>(argc, argv);
}
