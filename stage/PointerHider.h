// Keeps the pointer out of the picture: over the widget it is hidden once it
// has rested for a while, and shown again at once when it moves, as video
// players do.
#pragma once

#include <QObject>

class QTimer;
class QWidget;

class PointerHider : public QObject
{
    Q_OBJECT

public:
    // How long the pointer rests before it is hidden.
    static constexpr int kRestMs = 1000;

    // Follows the pointer over `widget` from now on; a child of it.
    explicit PointerHider(QWidget* widget);

    bool isHidden() const { return m_hidden; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void hide();

    QWidget* m_widget;
    QTimer* m_rest;
    bool m_hidden = false;
};
