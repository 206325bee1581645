#pragma once
// The map-list import window: titled "Import Google Maps List", identifier "googleMapsImport",
// closable but neither resizable nor minimisable, sized to its view (460 points wide). It hosts
// a GoogleMapsImportView over its own model; the view's Cancel and Escape close it.
//
// Its import's completion closes this window only (never a newer import window opened in the
// meantime), then hands the list id to onFinished. Closing the window ends following the job;
// an import whose start was still in flight goes on and still reports its list.

#include "VeskAPI/core/ConvexRemmetClient.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

class GoogleMapsImportModel;
class GoogleMapsImportView;

class GoogleMapsImportWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int contentHeight = 300;

    explicit GoogleMapsImportWindow(std::shared_ptr<GoogleMapsImportModel> model, QWidget* parent = nullptr);
    ~GoogleMapsImportWindow() override;

    const std::shared_ptr<GoogleMapsImportModel>& model() const { return m_model; }
    GoogleMapsImportView* view() const { return m_view; }

    // Centres the window on its screen, shows it and brings it to the front.
    void present();

    // Called with the finished list (none when the job names no list) after this window was
    // closed; also when the window is gone by then (its start was in flight at close).
    void setOnFinished(std::function<void(std::optional<QString>)> finished);
    // The window was closed (by the user or by the finished import).
    std::function<void()> onClose = [] {};

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::shared_ptr<GoogleMapsImportModel> m_model;
    std::shared_ptr<std::function<void(std::optional<QString>)>> m_finished;
    GoogleMapsImportView* m_view = nullptr;
};

} // namespace vesk
