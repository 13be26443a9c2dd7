#include "toolwindow.h"
#include "burnerwindow.h"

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
