#pragma once
// A dropped path opened for reading only when it is a regular file. A path from outside can
// name a FIFO, a device or a socket under any name: opening a FIFO waits for a writer, and
// reading a device may never end. Both would hold the GUI thread, so they are refused.

#include <QByteArray>
#include <QString>

#include <optional>

namespace vesk {

class RegularFile {
public:
    // Follows symbolic links; refuses, without waiting, whatever is not a regular file there.
    // The file is checked before it is opened and again once it is open, so one swapped in
    // between is refused too.
    static RegularFile open(const QString& path);

    RegularFile() = default;
    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    bool isOpen() const { return m_fd >= 0; }
    int descriptor() const { return m_fd; }
    // In bytes, when it was opened.
    qint64 size() const { return m_size; }

    // At most maximum bytes from the start; absent when reading fails.
    std::optional<QByteArray> read(qint64 maximum) const;

private:
    int m_fd = -1;
    qint64 m_size = 0;
};

} // namespace vesk
