/*
 * Builds the raw drag data the capture tests feed in: text as UTF-16LE bytes without a byte order
 * mark, and MIME bundles owned by the caller, filled in the order given; a repeated format keeps
 * its last bytes.
 */
#include "CaptureTestSupport.h"

#include "tests/support/RunTask.h"

#include <QStringEncoder>

namespace vesk::test {

QByteArray utf16(const QString& text) {
    return QStringEncoder(QStringEncoder::Utf16LE).encode(text);
}

std::unique_ptr<QMimeData> mimeBundle(const std::vector<std::pair<QString, QByteArray>>& formats) {
    auto mime = std::make_unique<QMimeData>();
    for (const auto& [format, bytes] : formats)
        mime->setData(format, bytes);
    return mime;
}

std::unique_ptr<QMimeData> mimeBundle(const std::vector<std::pair<const char*, QByteArray>>& formats) {
    auto mime = std::make_unique<QMimeData>();
    for (const auto& [format, bytes] : formats)
        mime->setData(QString::fromLatin1(format), bytes);
    return mime;
}

} // namespace vesk::test
