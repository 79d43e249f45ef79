// Keeps a top-level window on the screen it was given, by that screen's name,
// for as long as the program runs. When the screen goes, the window plays on
// wherever the system puts it; when a screen of that name is there again and
// has stayed for a moment (a display being switched on flaps), the window
// goes back to it: full screen if it was full screen there, otherwise at the
// place it had on it. Screens are only ever found by name: after a hotplug an
// index may name another one.
#pragma once

#include <QObject>
#include <QPoint>
#include <QString>
#include <QWidget>

class QScreen;
class QTimer;

class ScreenKeeper : public QObject
{
    Q_OBJECT

public:
    // How long a screen that came back must stay before the window goes back
    // (and how long the window must stay there before it counts as back).
    static constexpr int kSettleMs = 1000;
    // How often the window is put back before the keeper gives in to a
    // system that keeps it elsewhere.
    static constexpr int kMaxPuts = 5;

    // Keeps `window` on `screen`, and puts it in that screen's middle now
    // (before it is shown: full screen then fills that screen); with null, on
    // the screen the window is on when first shown. A child of `window`.
    ScreenKeeper(QWidget* window, QScreen* screen);

    // The name of the screen kept; empty until known.
    QString screenName() const { return m_name; }
    // True from when the window is seen off the kept screen (it went, or
    // changed) until the window is back on it and stays.
    bool isAway() const { return m_away; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    // A screen came, went or changed: look again once they have settled.
    // A slot, for QScreen::nameChanged, connected by name where Qt has it.
    void screensChanged();

private:
    void follow(QScreen* screen);
    // Puts the window back on the screen of the kept name, if it is not there.
    void settle();
    // The screen of the kept name now; null when there is none.
    QScreen* keptScreen() const;
    bool isOn(const QScreen* screen) const;
    // On `screen` and shown there as it was last: full screen, or in a
    // window at its place.
    bool isShownAsWished(const QScreen* screen) const;
    // While the window is in a window wholly on the kept screen: where it is there.
    void notePlace();
    void putOn(QScreen* screen);

    QWidget* m_window = nullptr;
    QString m_name;
    // How the window was shown when last on the kept screen.
    bool m_fullScreen = false;
    // Where its frame was, from the screen's top-left, when last shown there
    // in a window (or put there).
    QPoint m_place;
    bool m_placeKnown = false;
    // Set while the window is being moved back: what it passes through on
    // the way says nothing of how it is to be shown.
    bool m_putting = false;
    // Set from when the window is seen off the kept screen (that screen
    // went, or changed) until it is back there and stays.
    bool m_away = false;
    // Times it was put back since the screen came back.
    int m_puts = 0;
    QTimer* m_settle = nullptr;
};
