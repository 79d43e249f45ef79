/*
 * Restarts a single-shot timer at each change of the stage's size or the set of screens, and trims
 * the heap when it runs out.
 */
#include "desktop/service/HeapTrim.h"

#include <QGuiApplication>
#include <QOpenGLWidget>
#include <QScreen>
#include <QTimer>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

HeapTrim::HeapTrim(QOpenGLWidget* stage)
    : QObject(stage)
    , m_settle(new QTimer(this))
{
    m_settle->setSingleShot(true);
    m_settle->setInterval(kSettleMs);
    connect(m_settle, &QTimer::timeout, this, &HeapTrim::trim);
    // Each change starts the wait again: a screen that flaps is trimmed after once.
    const auto changed = [this] { m_settle->start(); };
    connect(stage, &QOpenGLWidget::resized, this, changed);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, changed);
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, changed);
}

void HeapTrim::trim()
{
#if defined(__GLIBC__)
    // Zero asks for no spare room to be kept at the top of the heap. With other C libraries trim()
    // does nothing.
    malloc_trim(0);
#endif
}
