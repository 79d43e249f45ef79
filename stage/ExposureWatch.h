// Whether the picture of a stage can be seen: follows the exposure of the
// top-level window the stage is in (a widget gets no event of its own for
// it) and which screen that window is on.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>

class ExposureWatch : public QObject
{
    Q_OBJECT

public:
    explicit ExposureWatch(QObject* parent = nullptr);

    // Follows `window` from now on instead of the one before; null follows
    // none. The window may be destroyed while followed.
    void watch(QWindow* window);
    QWindow* window() const { return m_window; }

    // False while the window cannot be seen (minimized, unmapped, or covered
    // where the platform says so); true before any window is followed.
    bool isSeen() const { return m_seen; }

signals:
    void seenChanged(bool seen);
    // The followed window went to another screen.
    void screenChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWindow> m_window;
    QMetaObject::Connection m_screenConnection;
    bool m_seen = true;
};
