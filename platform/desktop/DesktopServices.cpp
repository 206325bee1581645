#include "platform/desktop/DesktopServices.h"

#include "platform/desktop/UrlOpenPolicy.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>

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

    QList<QUrl> chooseFiles(const FileChooserRequest& request) override {
        QFileDialog dialog;
        dialog.setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles
                                                           : QFileDialog::ExistingFile);
        if (!request.mimeTypes.isEmpty()) {
            dialog.setMimeTypeFilters(request.mimeTypes);
        }
        if (request.directory) {
            dialog.setDirectory(*request.directory);
        }
        if (dialog.exec() != QDialog::Accepted) {
            return {};
        }
        QList<QUrl> chosen = dialog.selectedUrls();
        if (!request.allowsMultipleSelection && chosen.size() > 1) {
            chosen = chosen.mid(0, 1);
        }
        return chosen;
    }
};

} // namespace

std::shared_ptr<DesktopServices> systemDesktopServices() {
    static const std::shared_ptr<DesktopServices> services = std::make_shared<SystemDesktopServices>();
    return services;
}

} // namespace vesk
