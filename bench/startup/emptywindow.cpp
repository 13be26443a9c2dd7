// The yardstick of the start-up benchmark: a program that shows one empty
// window of the given size and nothing else.
//
//   startup_emptywindow <width> <height>
#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    QWidget window;
    window.resize(arguments.value(1).toInt(), arguments.value(2).toInt());
    window.show();
    return app.exec();
}
