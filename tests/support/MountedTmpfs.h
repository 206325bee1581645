#pragma once
// A small tmpfs mounted on an existing folder for a scope, for tests that need a full disk or
// another file system inside a tree. Mounting needs root: a test checks mounted() and skips
// with whyNot() otherwise. Unmounted at the end of the scope, whatever the test did meanwhile.

#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

namespace vesk::test {

class MountedTmpfs {
public:
    MountedTmpfs(const QString& folder, qint64 bytes) : m_folder(QFile::encodeName(folder)) {
        if (::geteuid() != 0) {
            m_whyNot = QStringLiteral("mounting a file system needs root");
            return;
        }
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
        if (::mount("vesk-test", m_folder.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) !=
            0) {
            m_whyNot =
                QStringLiteral("tmpfs cannot be mounted here: ") + QString::fromLocal8Bit(::strerror(errno));
            return;
        }
        m_mounted = true;
    }
    ~MountedTmpfs() {
        // Detached, so that a descriptor a failed test left open does not keep it mounted.
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    MountedTmpfs(const MountedTmpfs&) = delete;
    MountedTmpfs& operator=(const MountedTmpfs&) = delete;

    bool mounted() const { return m_mounted; }
    const QString& whyNot() const { return m_whyNot; }

private:
    QByteArray m_folder;
    bool m_mounted = false;
    QString m_whyNot;
};

} // namespace vesk::test
