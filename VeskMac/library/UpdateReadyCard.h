#pragma once
// The sidebar's card while a downloaded update waits: "Update ready", when it installs, and
// "Restart Now" (disabled, "Restarting…", while the program restarts).

#include <QWidget>

#include <functional>

class QLabel;

namespace vesk {

class VeskSecondaryButton;

class UpdateReadyCard final : public QWidget {
    Q_OBJECT
public:
    UpdateReadyCard(bool isRestarting, std::function<void()> onRestart, QWidget* parent = nullptr);

    bool isRestarting() const { return m_isRestarting; }
    void setRestarting(bool restarting);
    void setOnRestart(std::function<void()> onRestart) { m_onRestart = std::move(onRestart); }
    VeskSecondaryButton* button() const { return m_button; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_isRestarting;
    std::function<void()> m_onRestart;
    QLabel* m_note;
    VeskSecondaryButton* m_button;
};

} // namespace vesk
