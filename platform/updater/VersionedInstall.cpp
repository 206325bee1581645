#include "platform/updater/VersionedInstall.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

constexpr int tarTimeoutMs = 10 * 60 * 1000;

[[noreturn]] void unpackFailure(const QString& detail) {
    throw UpdaterError(UpdaterError::unpackFailed, detail);
}

// One entry of a verbose tar listing in its C quoting: the kind (the mode's first letter),
// the name and, for a link, its target.
struct ListedEntry {
    QChar kind;
    QString name;
    QString target;
};

// Reads one C-quoted text starting at `at` (the opening quote); `at` ends past the closing one.
std::optional<QString> readQuoted(const QByteArray& line, qsizetype& at) {
    if (at >= line.size() || line[at] != '"') {
        return std::nullopt;
    }
    QByteArray bytes;
    for (++at; at < line.size(); ++at) {
        const char c = line[at];
        if (c == '"') {
            ++at;
            return QString::fromUtf8(bytes);
        }
        if (c != '\\') {
            bytes += c;
            continue;
        }
        if (++at >= line.size()) {
            return std::nullopt;
        }
        const char e = line[at];
        if (e >= '0' && e <= '7') {
            int value = 0;
            int digits = 0;
            while (digits < 3 && at < line.size() && line[at] >= '0' && line[at] <= '7') {
                value = value * 8 + (line[at] - '0');
                ++at;
                ++digits;
            }
            --at;
            bytes += char(value);
            continue;
        }
        static const char* const from = "abfnrtv\\\"?";
        static const char* const to = "\a\b\f\n\r\t\v\\\"?";
        const char* found = std::strchr(from, e);
        if (found == nullptr || e == '\0') {
            return std::nullopt;
        }
        bytes += to[found - from];
    }
    return std::nullopt;
}

std::optional<ListedEntry> parseListing(const QByteArray& line) {
    qsizetype quote = line.indexOf('"');
    if (line.isEmpty() || quote < 0) {
        return std::nullopt;
    }
    ListedEntry entry{QChar::fromLatin1(line[0]), {}, {}};
    const auto name = readQuoted(line, quote);
    if (!name) {
        return std::nullopt;
    }
    entry.name = *name;
    if (entry.kind == u'l') {
        static const QByteArray arrow(" -> ");
        if (line.mid(quote, arrow.size()) != arrow) {
            return std::nullopt;
        }
        qsizetype at = quote + arrow.size();
        const auto target = readQuoted(line, at);
        if (!target) {
            return std::nullopt;
        }
        entry.target = *target;
    }
    return entry;
}

// The path's parts with "." left out, or nothing when it is absolute, empty or climbs out
// with "..".
std::optional<QStringList> insideParts(const QString& path) {
    if (path.isEmpty() || path.startsWith(u'/')) {
        return std::nullopt;
    }
    QStringList parts;
    for (const QString& part : path.split(u'/', Qt::SkipEmptyParts)) {
        if (part == QLatin1String("..")) {
            return std::nullopt;
        }
        if (part != QLatin1String(".")) {
            parts << part;
        }
    }
    return parts;
}

// Whether a link at linkParts pointing at target resolves inside the tree.
bool linkStaysInside(const QStringList& linkParts, const QString& target) {
    if (target.isEmpty() || target.startsWith(u'/')) {
        return false;
    }
    QStringList at = linkParts.mid(0, linkParts.size() - 1);
    for (const QString& part : target.split(u'/', Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".")) {
            continue;
        }
        if (part == QLatin1String("..")) {
            if (at.isEmpty()) {
                return false;
            }
            at.removeLast();
        } else {
            at << part;
        }
    }
    return true;
}

QString tarProgram() {
    const QString tar = QStandardPaths::findExecutable(QStringLiteral("tar"));
    if (tar.isEmpty()) {
        unpackFailure(QStringLiteral("no tar program"));
    }
    return tar;
}

QByteArray runTar(const QStringList& arguments) {
    QProcess tar;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The listing's layout is read below; it must not follow the user's language.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    tar.setProcessEnvironment(environment);
    tar.start(tarProgram(), arguments);
    if (!tar.waitForStarted() || !tar.waitForFinished(tarTimeoutMs)) {
        tar.kill();
        tar.waitForFinished();
        unpackFailure(QStringLiteral("tar did not finish"));
    }
    if (tar.exitStatus() != QProcess::NormalExit || tar.exitCode() != 0) {
        unpackFailure(QStringLiteral("tar: ") + QString::fromUtf8(tar.readAllStandardError()).trimmed());
    }
    return tar.readAllStandardOutput();
}

// Refuses, before anything is written, an archive with an entry that is not a folder, a
// regular file or a link inside the tree.
void checkListing(const QString& archive) {
    const QByteArray listing =
        runTar({QStringLiteral("--list"), QStringLiteral("--verbose"), QStringLiteral("--numeric-owner"),
                QStringLiteral("--quoting-style=c"), QStringLiteral("--file"), archive});
    bool any = false;
    for (const QByteArray& line : listing.split('\n')) {
        if (line.isEmpty()) {
            continue;
        }
        const auto entry = parseListing(line);
        if (!entry) {
            unpackFailure(QStringLiteral("unreadable listing line"));
        }
        const auto parts = insideParts(entry->name);
        if (!parts) {
            unpackFailure(QStringLiteral("entry outside the tree: ") + entry->name);
        }
        if (entry->kind == u'l') {
            if (!linkStaysInside(*parts, entry->target)) {
                unpackFailure(QStringLiteral("link pointing outside the tree: ") + entry->name);
            }
        } else if (entry->kind != u'-' && entry->kind != u'd') {
            unpackFailure(QStringLiteral("entry of kind %1: %2").arg(entry->kind, entry->name));
        }
        any = true;
    }
    if (!any) {
        unpackFailure(QStringLiteral("empty archive"));
    }
}

// Checks what tar wrote, whatever the listing said: only folders, regular files and links that
// resolve inside the tree.
void checkUnpackedTree(const QString& tree) {
    const QString canonicalTree = QFileInfo(tree).canonicalFilePath();
    QDirIterator it(tree, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat status {};
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
            unpackFailure(QStringLiteral("unreadable entry"));
        }
        if (S_ISLNK(status.st_mode)) {
            const QString resolved = QFileInfo(path).canonicalFilePath();
            if (resolved.isEmpty() || !QString(resolved + u'/').startsWith(canonicalTree + u'/')) {
                unpackFailure(QStringLiteral("link pointing outside the tree"));
            }
        } else if (!S_ISDIR(status.st_mode) && !S_ISREG(status.st_mode)) {
            unpackFailure(QStringLiteral("special file in the tree"));
        }
    }
}

void checkTreeIsTheUpdate(const QString& tree, const UpdateItem& item) {
    const QFileInfo program(tree + u'/' + VersionedInstall::programInTree());
    if (!program.isFile() || program.isSymLink() || !program.isExecutable()) {
        unpackFailure(QStringLiteral("no program at ") + VersionedInstall::programInTree());
    }
    QFile versionFile(tree + u'/' + VersionedInstall::versionFileInTree());
    if (!versionFile.open(QIODevice::ReadOnly)) {
        unpackFailure(QStringLiteral("no ") + VersionedInstall::versionFileInTree());
    }
    const QJsonObject version = QJsonDocument::fromJson(versionFile.read(4096)).object();
    const QString shortVersion = version.value(QLatin1String("version")).toString();
    const QString build = version.value(QLatin1String("build")).toString();
    if (shortVersion != item.displayVersion || build != item.version) {
        unpackFailure(QStringLiteral("the tree is version %1 (%2), the feed offered %3 (%4)")
                          .arg(shortVersion, build, item.displayVersion, item.version));
    }
}

QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Points link at target through a fresh link renamed over it: the switch is all or nothing.
void replaceLink(const QString& link, const QString& target) {
    const QString fresh = link + QStringLiteral(".switching");
    const QByteArray freshPath = QFile::encodeName(fresh);
    ::unlink(freshPath.constData());
    if (::symlink(QFile::encodeName(target).constData(), freshPath.constData()) != 0) {
        throw UpdaterError(UpdaterError::switchFailed, QStringLiteral("link: ") + systemError());
    }
    if (::rename(freshPath.constData(), QFile::encodeName(link).constData()) != 0) {
        const QString error = systemError();
        ::unlink(freshPath.constData());
        throw UpdaterError(UpdaterError::switchFailed, QStringLiteral("rename: ") + error);
    }
}

} // namespace

VersionedInstall::VersionedInstall(QString root) : m_root(std::move(root)) {}

std::optional<VersionedInstall> VersionedInstall::containing(const QString& programPath) {
    const QFileInfo program(programPath);
    const QString canonical = program.canonicalFilePath();
    if (canonical.isEmpty()) {
        return std::nullopt;
    }
    // <root>/versions/<name>/bin/VeskMac
    QDir version(QFileInfo(canonical).absolutePath());
    if (version.dirName() != QLatin1String("bin") || !version.cdUp()) {
        return std::nullopt;
    }
    QDir versions = version;
    if (!versions.cdUp() || versions.dirName() != QLatin1String("versions")) {
        return std::nullopt;
    }
    QDir root = versions;
    if (!root.cdUp()) {
        return std::nullopt;
    }
    VersionedInstall layout(root.absolutePath());
    if (!QFileInfo(layout.currentLink()).isSymLink() ||
        layout.currentVersionFolder() != version.absolutePath()) {
        return std::nullopt;
    }
    return layout;
}

QString VersionedInstall::currentVersionFolder() const {
    return QFileInfo(currentLink()).canonicalFilePath();
}

std::optional<QString> VersionedInstall::folderName(const UpdateItem& item) {
    static const QRegularExpression safe(QStringLiteral("^[0-9A-Za-z][0-9A-Za-z._+]{0,31}$"));
    if (!safe.match(item.displayVersion).hasMatch() || !safe.match(item.version).hasMatch()) {
        return std::nullopt;
    }
    return item.displayVersion + u'-' + item.version;
}

void VersionedInstall::install(const StagedUpdate& update) const {
    const auto name = folderName(update.item);
    if (!name) {
        unpackFailure(QStringLiteral("version texts that make no folder name"));
    }
    const QString target = versionsFolder() + u'/' + *name;
    const QString partial = target + QStringLiteral(".partial");
    const QString existing = QFileInfo(target).canonicalFilePath();
    if (!existing.isEmpty() && existing == currentVersionFolder()) {
        throw UpdaterError(UpdaterError::switchFailed, QStringLiteral("that version is the current one"));
    }
    // Left over from an install that stopped half-way.
    QDir(partial).removeRecursively();
    if (!QDir().mkpath(partial)) {
        unpackFailure(QStringLiteral("cannot make ") + partial);
    }
    try {
        checkListing(update.archivePath);
        runTar({QStringLiteral("--extract"), QStringLiteral("--no-same-owner"),
                QStringLiteral("--no-same-permissions"), QStringLiteral("--no-overwrite-dir"),
                QStringLiteral("--file"), update.archivePath, QStringLiteral("--directory"), partial});
        checkUnpackedTree(partial);
        checkTreeIsTheUpdate(partial, update.item);
    } catch (...) {
        QDir(partial).removeRecursively();
        throw;
    }
    QDir(target).removeRecursively();
    if (!QDir().rename(partial, target)) {
        QDir(partial).removeRecursively();
        throw UpdaterError(UpdaterError::switchFailed, QStringLiteral("cannot rename the unpacked tree"));
    }
    try {
        // Relative, so the whole root can move.
        replaceLink(currentLink(), QStringLiteral("versions/") + *name);
    } catch (...) {
        QDir(target).removeRecursively();
        throw;
    }
}

void VersionedInstall::switchTo(const QString& versionFolder) const {
    replaceLink(currentLink(), QDir(m_root).relativeFilePath(versionFolder));
}

void VersionedInstall::relaunch(qint64 waitForProcess) const {
    const QString program = currentLink() + u'/' + programInTree();
    if (!QFileInfo(program).isExecutable()) {
        throw UpdaterError(UpdaterError::relaunchFailed, QStringLiteral("no program through current"));
    }
    // The program and the process id are arguments, never part of the script.
    const QString script =
        QStringLiteral("while [ \"$1\" != 0 ] && kill -0 \"$1\" 2>/dev/null; do sleep 0.2; "
                       "done; exec \"$2\"");
    if (!QProcess::startDetached(QStringLiteral("/bin/sh"),
                                 {QStringLiteral("-c"), script, QStringLiteral("vesk-relaunch"),
                                  QString::number(waitForProcess), program})) {
        throw UpdaterError(UpdaterError::relaunchFailed, QStringLiteral("cannot start"));
    }
}

std::function<void(const StagedUpdate&, InstallMode)> versionedInstaller(VersionedInstall layout,
                                                                         qint64 waitForProcess) {
    return [layout = std::move(layout), waitForProcess](const StagedUpdate& update, InstallMode mode) {
        const QString previous = layout.currentVersionFolder();
        layout.install(update);
        if (mode != InstallMode::atOnce) {
            return;
        }
        try {
            layout.relaunch(waitForProcess);
        } catch (...) {
            // The running version stays the one that opens next; the install can be tried again.
            if (!previous.isEmpty()) {
                layout.switchTo(previous);
            }
            throw;
        }
    };
}

} // namespace vesk
