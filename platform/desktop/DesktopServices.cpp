#include "platform/desktop/DesktopServices.h"

#include "platform/desktop/UrlOpenPolicy.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>

#include <QCoro/QCoroSignal>

namespace vesk {

DesktopServices::~DesktopServices() = default;

namespace {

class SystemDesktopServices final : public DesktopServices {
public:
    bool openUrl(const QUrl& url) override {
        if (!isOpenableUrl(url)) {
            return false;
        }
        QDesktopServices::openUrl(url);
        return true;
    }

    void copyText(const QString& text) override {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(text);
    }

    QCoro::Task<QList<QUrl>> chooseFiles(FileChooserRequest request) override {
        // Goes when the wait ends, also when the awaiting task is dropped first.
        const std::unique_ptr<QFileDialog, DeleteLater> dialog(new QFileDialog);
        dialog->setObjectName(QStringLiteral("fileChooser"));
        dialog->setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles
                                                            : QFileDialog::ExistingFile);
        if (!request.mimeTypes.isEmpty()) {
            dialog->setMimeTypeFilters(request.mimeTypes);
        }
        if (request.directory) {
            dialog->setDirectory(*request.directory);
        }
        dialog->open();
        const int result = co_await qCoro(dialog.get(), &QDialog::finished);
        if (result != QDialog::Accepted) {
            co_return QList<QUrl>();
        }
        QList<QUrl> chosen = dialog->selectedUrls();
        if (!request.allowsMultipleSelection && chosen.size() > 1) {
            chosen = chosen.mid(0, 1);
        }
        co_return chosen;
    }

private:
    struct DeleteLater {
        void operator()(QObject* object) const { object->deleteLater(); }
    };
};

} // namespace

std::shared_ptr<DesktopServices> systemDesktopServices() {
    static const std::shared_ptr<DesktopServices> services = std::make_shared<SystemDesktopServices>();
    return services;
}

} // namespace vesk
