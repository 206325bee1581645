#include "VeskMac/library/GoogleMapsImportWindow.h"
#include "VeskMac/shell/VeskStyles.h"

#include "VeskMac/library/GoogleMapsImportModel.h"
#include "VeskMac/library/GoogleMapsImportView.h"
#include "platform/foundation/Localization.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

namespace vesk {

GoogleMapsImportWindow::GoogleMapsImportWindow(std::shared_ptr<GoogleMapsImportModel> model, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      m_model(std::move(model)), m_finished(std::make_shared<std::function<void(std::optional<QString>)>>(
                                     [](std::optional<QString>) {})) {
    setObjectName(QStringLiteral("googleMapsImport"));
    setWindowTitle(localized(localization::VeskMac, "Import Google Maps List"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new GoogleMapsImportView(m_model, this);
    m_view->onCancel = [this] { close(); };
    layout->addWidget(m_view);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The window is held weakly: the model may outlive it when its start was in flight at close.
    m_model->onFinished = [window = QPointer<GoogleMapsImportWindow>(this),
                           finished = m_finished](std::optional<QString> listID) {
        if (window && window->isVisible())
            window->close();
        (*finished)(std::move(listID));
    };
}

void GoogleMapsImportWindow::setOnFinished(std::function<void(std::optional<QString>)> finished) {
    *m_finished = std::move(finished);
}

GoogleMapsImportWindow::~GoogleMapsImportWindow() {
    m_model->cancelStream();
}

void GoogleMapsImportWindow::present() {
    presentCentred(this);
}

void GoogleMapsImportWindow::closeEvent(QCloseEvent* event) {
    m_model->cancelStream();
    event->accept();
    onClose();
}

} // namespace vesk
