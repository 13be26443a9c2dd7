#pragma once

#include "schemecatalog.h"

#include <QDialog>
#include <QStringList>

namespace Ui {
class Brackwell;
}

struct MqttParameters;

// Fenwright's window: one tab per scheme, the generate button and the pane the
// operator copies the nine lines from. Which tab is which scheme, and which
// line edit gives which field, comes from the scheme catalog.
class Brackwell : public QDialog
{
    Q_OBJECT

public:
    explicit Brackwell(QWidget *parent = nullptr);
    ~Brackwell() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private slots:
    void on_setinfo_clicked();
    void showPaneMenu(const QPoint &position);

private:
    void focusFirstField();
    SchemeCatalog::Fields typedFields(const SchemeCatalog::Scheme &scheme) const;
    void showParameters(const MqttParameters &parameters, bool keepEarlier);

    Ui::Brackwell *ui;
};
