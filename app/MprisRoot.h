// The media-player interface's root, org.mpris.MediaPlayer2, for the show's
// window: who it is, Quit (as Escape), Raise, and Fullscreen (as Alt+Return).
#pragma once

#include <QDBusAbstractAdaptor>
#include <QStringList>
#include <QVariantMap>

class Gorvak;
class MprisService;

class MprisRoot : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool Fullscreen READ isFullscreen WRITE setFullscreen)
    Q_PROPERTY(bool CanSetFullscreen READ canSetFullscreen)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)

public:
    static const QString kInterface;

    // A child of `service`; `show` is the show's window and outlives it.
    MprisRoot(MprisService* service, Gorvak* show);

    bool canQuit() const { return true; }
    bool isFullscreen() const;
    void setFullscreen(bool fullscreen);
    bool canSetFullscreen() const { return true; }
    bool canRaise() const { return true; }
    bool hasTrackList() const { return false; }
    QString identity() const { return QStringLiteral("KALMORIX"); }
    QString desktopEntry() const { return QStringLiteral("kalmorix"); }
    QStringList supportedUriSchemes() const { return {}; }
    QStringList supportedMimeTypes() const { return {}; }

public slots:
    // Brings the window to the front, out of the taskbar if minimized.
    void Raise();
    // Ends the show as Escape does.
    void Quit();

protected:
    // Follows the window's full screen state, however it changed.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QVariantMap changeable() const;

    MprisService* m_service = nullptr;
    Gorvak* m_show = nullptr;
    QVariantMap m_said;
};
