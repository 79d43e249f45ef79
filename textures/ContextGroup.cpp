/*
 * Looks up share groups through Qt, with null standing for no context, and ties a callback to a
 * context's end.
 */
#include "textures/ContextGroup.h"

#include <QOpenGLContext>

namespace contextgroup {

const QOpenGLContextGroup* current()
{
    const QOpenGLContext* context = QOpenGLContext::currentContext();
    return context ? context->shareGroup() : nullptr;
}

const QOpenGLContextGroup* of(const QOpenGLContext* context)
{
    return context ? context->shareGroup() : nullptr;
}

QMetaObject::Connection onEnd(QOpenGLContext* context, QObject* receiver, std::function<void()> atEnd)
{
    // The callback runs in the thread that destroys the context, even if the receiver lives in
    // another.
    return QObject::connect(context, &QOpenGLContext::aboutToBeDestroyed, receiver, std::move(atEnd),
                            Qt::DirectConnection);
}

} // namespace contextgroup
