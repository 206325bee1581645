#pragma once
// A private runtime folder (XDG_RUNTIME_DIR) for the single-instance channel, for the
// lifetime of the object; child processes started meanwhile inherit it.

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <optional>

namespace vesk::test {

class TemporaryRuntimeDir {
public:
    TemporaryRuntimeDir() {
        if (qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) {
            m_saved = qgetenv("XDG_RUNTIME_DIR");
        }
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path()));
    }
    ~TemporaryRuntimeDir() {
        if (m_saved) {
            qputenv("XDG_RUNTIME_DIR", *m_saved);
        } else {
            qunsetenv("XDG_RUNTIME_DIR");
        }
    }
    TemporaryRuntimeDir(const TemporaryRuntimeDir&) = delete;
    TemporaryRuntimeDir& operator=(const TemporaryRuntimeDir&) = delete;

    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    std::optional<QByteArray> m_saved;
};

} // namespace vesk::test
