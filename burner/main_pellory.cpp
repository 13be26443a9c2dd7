/*
 * Starts the tool as a Widget built from the pellory burner variant.
 */
#include "burnerwindow.h"
#include "toolwindow.h"

namespace {
struct PelloryWindow : Widget
{
    PelloryWindow() : Widget(BurnerVariant::pellory()) {}
};
} // namespace

int main(int argc, char *argv[])
{
    return ToolWindow::run<PelloryWindow>(argc, argv);
}
