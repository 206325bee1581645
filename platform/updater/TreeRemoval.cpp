#include "platform/updater/TreeRemoval.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

// A descriptor, closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor& operator=(Descriptor&& other) noexcept {
        reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    ~Descriptor() { reset(); }

    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    void reset(int fd = -1) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = fd;
    }

private:
    int m_fd;
};

// O_NOFOLLOW: a link in place of a folder is never entered.
int openFolderAt(int parent, const char* name) {
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// A folder on the way down: its name in its parent, which folder it is (so that the way back up
// is known to lead where it came from), and the folders in it still to be emptied.
struct Level {
    QByteArray name;
    dev_t device = 0;
    ino_t inode = 0;
    std::vector<QByteArray> folders;
};

// Removes everything in folder but its folders, whose names go into level.folders. What cannot
// be removed stays; the folder's own removal then fails.
void removeFilesIn(int folder, Level& level) {
    // fdopendir takes the descriptor it is given: the folder's own stays for openat.
    const int listing = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0) {
            ::close(listing);
        }
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
            continue;
        }
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat status {};
            isFolder = ::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
        }
        // A link is removed itself, whatever it points at.
        if (!isFolder && ::unlinkat(folder, name, 0) != 0 && errno == EISDIR) {
            isFolder = true;
        }
        if (isFolder) {
            level.folders.emplace_back(name);
        }
    }
    ::closedir(dir);
}

} // namespace

bool removeTree(const QString& path) {
    const QFileInfo info(path);
    const QByteArray top = QFile::encodeName(info.fileName());
    if (top.isEmpty() || top == "." || top == "..") {
        return false;
    }
    const Descriptor parent(
        ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.isOpen()) {
        return errno == ENOENT;
    }
    struct stat status {};
    if (::fstatat(parent.get(), top.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT;
    }
    if (!S_ISDIR(status.st_mode)) {
        return ::unlinkat(parent.get(), top.constData(), 0) == 0 || errno == ENOENT;
    }

    // Depth first, one descriptor at a time however deep: a folder is left for its first
    // subfolder and entered again through "..", checked to be the folder it left.
    Descriptor current(openFolderAt(parent.get(), top.constData()));
    if (!current.isOpen() || ::fstat(current.get(), &status) != 0) {
        return false;
    }
    std::vector<Level> down;
    down.push_back({top, status.st_dev, status.st_ino, {}});
    removeFilesIn(current.get(), down.back());
    while (true) {
        Level& level = down.back();
        if (!level.folders.empty()) {
            const QByteArray child = std::move(level.folders.back());
            level.folders.pop_back();
            Descriptor next(openFolderAt(current.get(), child.constData()));
            if (!next.isOpen()) {
                // Replaced by something that is not a folder meanwhile; anything else stays.
                if (errno == ENOTDIR || errno == ELOOP) {
                    ::unlinkat(current.get(), child.constData(), 0);
                }
                continue;
            }
            // Another file system mounted inside the tree is not ours to empty, nor is a folder
            // met on the way down again (mounted inside itself).
            if (::fstat(next.get(), &status) != 0 || status.st_dev != level.device ||
                std::any_of(down.begin(), down.end(),
                            [&](const Level& above) { return above.inode == status.st_ino; })) {
                continue;
            }
            down.push_back({child, status.st_dev, status.st_ino, {}});
            current = std::move(next);
            removeFilesIn(current.get(), down.back());
            continue;
        }
        const QByteArray emptied = std::move(level.name);
        down.pop_back();
        if (down.empty()) {
            current.reset();
            return ::unlinkat(parent.get(), emptied.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT;
        }
        Descriptor up(openFolderAt(current.get(), ".."));
        if (!up.isOpen() || ::fstat(up.get(), &status) != 0 || status.st_dev != down.back().device ||
            status.st_ino != down.back().inode) {
            // The tree was moved meanwhile: going on could remove what is no longer in it.
            return false;
        }
        current = std::move(up);
        ::unlinkat(current.get(), emptied.constData(), AT_REMOVEDIR);
    }
}

} // namespace vesk
