// The yardsticks of the start-up benchmark: a program that shows one empty
// window of the given size and nothing else, or, with "text", the same
// window with one line of the tools' language in it (the fonts any window
// showing that text needs, and nothing of a tool).
//
//   startup_emptywindow <width> <height> [text]
#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    QWidget window;
    window.resize(arguments.value(1).toInt(), arguments.value(2).toInt());
    if (arguments.value(3) == QLatin1String("text"))
        new QLabel(QStringLiteral("设备编号："), &window);
    window.show();
    return app.exec();
}
