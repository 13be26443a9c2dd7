/*
 * Starts the tool as a Widget built from the dunmere burner variant.
 */
#include "burnerwindow.h"
#include "toolwindow.h"

namespace {
struct DunmereWindow : Widget
{
    DunmereWindow() : Widget(BurnerVariant::dunmere()) {}
};
} // namespace

int main(int argc, char *argv[])
{
    return ToolWindow::run<DunmereWindow>(argc, argv);
}
