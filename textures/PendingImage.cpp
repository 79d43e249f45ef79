#include "PendingImage.h"

#include <QThreadPool>

#include <memory>

PendingImage PendingImage::load(const QString& path)
{
    // The pool runs whatever it was given before QCoreApplication's
    // destructor returns: a read never outlives the application.
    auto promise = std::make_shared<std::promise<PaddedImage>>();
    PendingImage pending;
    pending.m_future = promise->get_future();
    QThreadPool::globalInstance()->start([promise, path] { promise->set_value(PaddedImageReader::read(path)); });
    return pending;
}

PaddedImage PendingImage::take()
{
    if (!m_future.valid())
        return {};
    return m_future.get();
}
