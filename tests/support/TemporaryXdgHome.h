/*
 * The constructor saves the three process-wide variables before overwriting them and the
 * destructor puts them back, so nested instances must end in reverse order of creation.
 */
#pragma once
// Points XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_CACHE_HOME at folders of a fresh temporary
// folder for its lifetime, so tests never read or write the user's own files.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <array>
#include <optional>
#include <utility>

namespace vesk::test {

class TemporaryXdgHome {
public:
    TemporaryXdgHome() {
        for (auto& [name, saved] : m_saved) {
            // A variable that was not set stays nullopt, which keeps it apart from one set to an
            // empty value; qgetenv returns an empty array for both.
            if (qEnvironmentVariableIsSet(name))
                saved = qgetenv(name);
        }
        // Only the paths are set: the three subfolders are not created here.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(data()));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache()));
    }
    ~TemporaryXdgHome() {
        // This body runs before m_dir is destroyed, so the variables stop pointing into the folder
        // before it is removed.
        for (const auto& [name, saved] : m_saved) {
            if (saved)
                qputenv(name, *saved);
            else
                qunsetenv(name);
        }
    }
    TemporaryXdgHome(const TemporaryXdgHome&) = delete;
    TemporaryXdgHome& operator=(const TemporaryXdgHome&) = delete;

    QString root() const { return m_dir.path(); }
    QString config() const { return m_dir.path() + QStringLiteral("/config"); }
    QString data() const { return m_dir.path() + QStringLiteral("/data"); }
    QString cache() const { return m_dir.path() + QStringLiteral("/cache"); }

private:
    QTemporaryDir m_dir;
    std::array<std::pair<const char*, std::optional<QByteArray>>, 3> m_saved{
        {{"XDG_CONFIG_HOME", {}}, {"XDG_DATA_HOME", {}}, {"XDG_CACHE_HOME", {}}}};
};

} // namespace vesk::test
