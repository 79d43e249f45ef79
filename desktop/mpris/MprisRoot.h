// The media-player interface's root, org.mpris.MediaPlayer2, for the show's
// window: who it is, Quit (as Escape), Raise, and Fullscreen (as Alt+Return).
#pragma once

#include "desktop/mpris/MprisInterface.h"

#include <QObject>
#include <QVariantMap>

class QWidget;
class QDBusMessage;
class MprisService;

class MprisRoot : public QObject
{
    Q_OBJECT

public:
    static const MprisInterface kInterface;

    // A child of `service`; `window` is the show's window and outlives it.
    MprisRoot(MprisService* service, QWidget* window);

    // Every property's value, by name.
    QVariantMap properties() const;
    // `value` has the property's type (the service checked it); false when
    // the value is not one the property takes.
    bool setProperty(const QString& name, const QVariant& value);
    // A method of kInterface with its arguments checked; the reply to send.
    QDBusMessage call(const QDBusMessage& message);

    bool isFullscreen() const;
    void setFullscreen(bool fullscreen);
    // Brings the window to the front, out of the taskbar if minimized.
    void raise();
    // Ends the show as Escape does.
    void quit();

protected:
    // Follows the window's full screen state, however it changed.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QVariantMap changeable() const;

    MprisService* m_service = nullptr;
    QWidget* m_show = nullptr;
    QVariantMap m_said;
};
