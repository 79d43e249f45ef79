// Gives the heap's free pages back to the system once the stage has settled
// after its framebuffer was made anew (a screen that went or came back, full
// screen and back, a new context), or the set of screens changed.
//
// Each such change frees framebuffers of several megabytes and makes others
// of another size. glibc keeps large blocks in its heap once the first ones
// have been freed (its threshold for giving them mappings of their own rises
// with them), and what is freed there stays resident: over weeks of a
// projector switched off and on every night, tens of megabytes held for
// nothing. One malloc_trim() a few seconds after the change hands them back.
#pragma once

#include <QObject>

class QOpenGLWidget;
class QTimer;

class HeapTrim : public QObject
{
    Q_OBJECT

public:
    // A child of `stage`; follows its framebuffer's size and the screens.
    explicit HeapTrim(QOpenGLWidget* stage);

    // How long after the last change the heap is trimmed.
    static constexpr int kSettleMs = 3000;

private:
    void trim();

    QTimer* m_settle = nullptr;
};
