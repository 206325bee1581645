#pragma once
// What processing finds out about an item, by simple local rules: a link's host and path, an
// image's pixel size and capture date, a PDF's page count and first-page text.

#include <QByteArray>
#include <QString>

#include <optional>

namespace vesk::devbackend {

struct ProcessingResult {
    QString kind;
    QString title;
    QString summary;
    std::optional<QString> contentProvider;
};

namespace processing {

ProcessingResult forLink(const QString& url);
ProcessingResult forText(const QString& text);
// The stored file of an upload; contentType picks the reader. A file no reader takes still
// gives a result.
ProcessingResult forMedia(const QString& filePath, const QString& contentType);

} // namespace processing
} // namespace vesk::devbackend
