#pragma once
// Renders the first pages of a PDF into JPEG images, each page scaled so its longer side is
// exactly maximumPixelSize pixels, on white. Synchronous and blocking (callers on the GUI
// thread run it on a worker); one page bitmap at a time. A file past maximumFileBytes is
// refused before it is opened: the PDF engine spends a minute searching a 2 GiB file of
// zeros for its objects, and the drop's other items would wait behind it.

#include "platform/foundation/Error.h"
#include "platform/foundation/async/Cancellation.h"

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <optional>

class QImage;
class QPdfDocument;

namespace vesk {

class PDFRenderError final : public Error {
public:
    enum class Case { unreadable, locked, empty, tooLarge };
    explicit PDFRenderError(Case c) : m_case(c) {}
    Case kind() const { return m_case; }
    QString typeName() const override { return QStringLiteral("PDFRenderError"); }
    QString description() const override;
    QString domain() const override { return QStringLiteral("VeskMac.PDFRenderError"); }
    qint64 code() const override { return static_cast<qint64>(m_case); }

private:
    Case m_case;
};

struct RenderedPDF {
    QList<QByteArray> pages;
    int pageCount = 0;
    // The document's own title, when it has one that is not blank.
    std::optional<QString> title;
};

class PDFPageRenderer {
public:
    static constexpr qint64 defaultMaximumFileBytes = qint64(100) << 20;

    PDFPageRenderer(int maximumPages = 30, int maximumPixelSize = 2048, double compressionQuality = 0.8,
                    qint64 maximumFileBytes = defaultMaximumFileBytes)
        : m_maximumPages(maximumPages), m_maximumPixelSize(maximumPixelSize),
          m_compressionQuality(compressionQuality), m_maximumFileBytes(maximumFileBytes) {}

    int maximumPages() const { return m_maximumPages; }
    int maximumPixelSize() const { return m_maximumPixelSize; }
    double compressionQuality() const { return m_compressionQuality; }
    qint64 maximumFileBytes() const { return m_maximumFileBytes; }

    // The JPEG of each rendered page in order, the document's full page count and its title.
    // Throws PDFRenderError (tooLarge for a file past maximumFileBytes, by its size on disk),
    // or CancellationError once the token is cancelled (looked at before the document is
    // opened and before every page).
    RenderedPDF render(const QString& path, const CancellationToken& token = {}) const;
    QByteArray renderPage(QPdfDocument& document, int index) const;
    // The bitmap size of a page of that many points: its longer side maximumPixelSize, each
    // side rounded and at least 1. None for a page without a usable size (no scale exists).
    std::optional<QSize> pixelSize(QSizeF points) const;
    QByteArray encodeJPEG(const QImage& image) const;

private:
    int m_maximumPages;
    int m_maximumPixelSize;
    double m_compressionQuality;
    qint64 m_maximumFileBytes;
};

} // namespace vesk
