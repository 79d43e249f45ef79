// Qt's OpenGL contexts seen from code that includes GLEW (Qt's context header
// and GLEW's cannot meet in one file): the share group that the objects made
// in a context belong to, and the end of a context.
#pragma once

#include <QMetaObject>

#include <functional>

class QObject;
class QOpenGLContext;
class QOpenGLContextGroup;

namespace contextgroup {

// The share group of the context current on this thread; null when Qt knows
// none (a context of the exporter's own).
const QOpenGLContextGroup* current();
const QOpenGLContextGroup* of(const QOpenGLContext* context);
// Calls `atEnd` when `context` is about to be destroyed, directly, so that it
// may still make the context current; the connection goes with `receiver`.
QMetaObject::Connection onEnd(QOpenGLContext* context, QObject* receiver, std::function<void()> atEnd);

} // namespace contextgroup
