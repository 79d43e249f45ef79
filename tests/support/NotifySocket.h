// The socket a service manager listens on for systemd's notify protocol
// (NOTIFY_SOCKET), for the tests and benchmarks that play the service manager.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <cstring>
#include <ctime>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// Each datagram is one notification, with the sender's process id
// (SO_PASSCRED) as systemd checks it, and when the kernel queued it
// (SO_TIMESTAMPNS), however late it is read.
class NotifySocket
{
public:
    struct Message
    {
        QByteArray text;
        qint64 pid = 0;
        // CLOCK_REALTIME, in nanoseconds.
        qint64 atNs = 0;
    };

    explicit NotifySocket(const QString& path)
        : m_path(path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        if (m_fd < 0 || size_t(name.size()) >= sizeof(address.sun_path))
            return;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        const int on = 1;
        if (::setsockopt(m_fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof(on)) != 0
            || ::setsockopt(m_fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof(on)) != 0
            || ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~NotifySocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    QString path() const { return m_path; }

    // Everything that arrived and was not read yet, in order.
    QList<Message> read()
    {
        QList<Message> messages;
        for (;;) {
            char text[4096];
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(sizeof(timespec))];
            iovec part = {text, sizeof(text)};
            msghdr header = {};
            header.msg_iov = &part;
            header.msg_iovlen = 1;
            header.msg_control = control;
            header.msg_controllen = sizeof(control);
            const ssize_t size = ::recvmsg(m_fd, &header, 0);
            if (size < 0)
                break;
            Message message;
            message.text = QByteArray(text, qsizetype(size));
            for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
                    ucred credentials;
                    std::memcpy(&credentials, CMSG_DATA(c), sizeof(credentials));
                    message.pid = credentials.pid;
                } else if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec at;
                    std::memcpy(&at, CMSG_DATA(c), sizeof(at));
                    message.atNs = qint64(at.tv_sec) * 1000000000 + at.tv_nsec;
                }
            }
            messages << message;
        }
        return messages;
    }

private:
    QString m_path;
    int m_fd = -1;
};
