#pragma once

#include <QDialog>
#include <QStringList>

namespace Ui {
class Brackwell;
}

struct MqttParameters;

// Fenwright's window: one tab per scheme, the generate button and the pane the
// operator copies the nine lines from.
class Brackwell : public QDialog
{
    Q_OBJECT

public:
    // Tab indices of selectTab, in the form's order.
    enum Tab
    {
        AliyunIotTab = 0,
        TencentTab = 1,
        SelfHostedTab = 2,
        AliyunMqTab = 3,
        PaymentTab = 4,
        BankTab = 5,
        HuaweiTab = 6,
    };

    explicit Brackwell(QWidget *parent = nullptr);
    ~Brackwell() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private slots:
    void on_setinfo_clicked();
    void showPaneMenu(const QPoint &position);

private:
    void focusFirstField();
    bool generate(int tab, MqttParameters *out) const;
    void showParameters(const MqttParameters &parameters, bool keepEarlier);

    Ui::Brackwell *ui;
};
