#include "VeskMac/capture/RegularFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace vesk {

RegularFile RegularFile::open(const QString& path) {
    RegularFile file;
    const QByteArray native = QFile::encodeName(path);
    struct stat before {};
    if (native.isEmpty() || ::stat(native.constData(), &before) != 0 || !S_ISREG(before.st_mode))
        return file;
    // Non-blocking: a FIFO put in the file's place after the check opens at once instead of
    // waiting for a writer, and is refused below.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return file;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        return file;
    }
    file.m_fd = fd;
    file.m_size = static_cast<qint64>(opened.st_size);
    return file;
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_size(std::exchange(other.m_size, 0)) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

RegularFile::~RegularFile() {
    if (m_fd >= 0)
        ::close(m_fd);
}

std::optional<QByteArray> RegularFile::read(qint64 maximum) const {
    if (m_fd < 0 || maximum < 0)
        return std::nullopt;
    // Sized for what the file held when opened (one byte more shows that it grew), in steps
    // up to the maximum should it have grown.
    constexpr qint64 step = 64 * 1024;
    QByteArray bytes;
    qint64 filled = 0;
    while (filled < maximum) {
        if (filled == bytes.size())
            bytes.resize(static_cast<qsizetype>(std::min(maximum, filled == 0 ? m_size + 1 : filled + step)));
        const ssize_t n = ::pread(m_fd, bytes.data() + filled, static_cast<size_t>(bytes.size() - filled),
                                  static_cast<off_t>(filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        filled += n;
    }
    bytes.resize(static_cast<qsizetype>(filled));
    return bytes;
}

} // namespace vesk
