#pragma once

// Answers the file dialog a button opens as the operator does: the file's
// name typed into the dialog's name field, then accepted. Widgets; for the
// benchmarks that drive a tool's window.
#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

namespace BenchTools {

// Clicks button and answers the file dialog it opens with path. The dialog
// runs an event loop of its own; it is answered from a timer in that loop.
inline void chooseInFileDialog(QAbstractButton *button, const QString &path)
{
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))) {
            name->setText(path);
            QMetaObject::invokeMethod(dialog, "accept");
        }
    });
    timer.start(20);
    QTest::mouseClick(button, Qt::LeftButton);
}

} // namespace BenchTools
