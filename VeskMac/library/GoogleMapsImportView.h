#pragma once
// The content of the map-list import window: a 460-point wide form with a title, two lines of
// explanation, the link field, a status line while an import runs, an error line and the
// import button. It holds no state of its own: it reads and drives one GoogleMapsImportModel.
//
// Object names (accessibility identifiers): "googleMapsImport.url" (the field),
// "googleMapsImport.progress" (the status text), "googleMapsImport.start" (the button),
// "googleMapsImport.cancel" (Cancel, which Escape also presses);
// "googleMapsImport.spinner", "googleMapsImport.status" (the status row) and
// "googleMapsImport.error" name the other parts for tests.

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;

namespace vesk {

class GoogleMapsImportModel;
class VeskPrimaryButton;

class GoogleMapsImportView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int contentWidth = 460;
    static constexpr int margin = 24;
    static constexpr int spacing = 14;

    explicit GoogleMapsImportView(std::shared_ptr<GoogleMapsImportModel> model, QWidget* parent = nullptr);
    ~GoogleMapsImportView() override;

    const std::shared_ptr<GoogleMapsImportModel>& model() const { return m_model; }
    // Cancel or Escape: the window hosting the view closes.
    std::function<void()> onCancel = [] {};

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();

    std::shared_ptr<GoogleMapsImportModel> m_model;
    QLineEdit* m_url = nullptr;
    QWidget* m_statusRow = nullptr;
    QWidget* m_spinner = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_error = nullptr;
    VeskPrimaryButton* m_start = nullptr;
};

} // namespace vesk
