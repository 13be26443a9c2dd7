/*
 * Keeps a QLabel showing a LedgerStation's state. follow() draws the label once, then redraws it
 * on every stateChanged and duplicateFound signal. A counter shared by both signal handlers adds
 * the duplicates found to the text and turns the label red.
 */
#include "ledgerstatelabel.h"

#include "ledgertexts.h"

#include <QLabel>

#include <memory>

namespace LedgerStateLabel {

namespace {

const char OnlineStyle[] = "color: rgb(0, 160, 0);";
// Empty, so while connecting the label keeps its default look.
const char ConnectingStyle[] = "";
const char OfflineStyle[] = "background-color: rgb(255, 220, 0); color: rgb(0, 0, 0);";
const char DuplicatesStyle[] = "background-color: rgb(255, 0, 0); color: rgb(255, 255, 255);";
// Appended to the state text; %1 is replaced by the number of duplicates.
const char DuplicatesSuffix[] = "；补传发现%1处重复，请查核";

void show(QLabel *label, LedgerStation *station, int duplicates)
{
    const LedgerStation::State state = station->state();
    QString text = LedgerTexts::stateText(state, station->station());
    // An empty state text hides the label; the duplicate suffix is still set on it.
    label->setVisible(!text.isEmpty());
    const char *style = state == LedgerStation::State::Online    ? OnlineStyle
                        : state == LedgerStation::State::Offline ? OfflineStyle
                                                                 : ConnectingStyle;
    // Duplicates take precedence over the state's colour.
    if (duplicates > 0) {
        text += QString::fromUtf8(DuplicatesSuffix).arg(duplicates);
        style = DuplicatesStyle;
    }
    label->setText(text);
    label->setStyleSheet(QString::fromLatin1(style));
}

} // namespace

void follow(QLabel *label, LedgerStation *station)
{
    // The count lives with the label: the duplicates stay on screen until
    // the tool is restarted, not just until the log pane is cleared.
    auto duplicates = std::make_shared<int>(0);
    // Drawn once at once, so the label is right before any signal arrives.
    show(label, station, 0);
    QObject::connect(station, &LedgerStation::stateChanged, label,
                     [=] { show(label, station, *duplicates); });
    // The counter only grows, one per duplicateFound signal; nothing resets it.
    QObject::connect(station, &LedgerStation::duplicateFound, label, [=] {
        ++*duplicates;
        show(label, station, *duplicates);
    });
}

} // namespace LedgerStateLabel
