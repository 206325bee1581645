#pragma once
// The building blocks of the settings form: a row with a button, a row that opens a link, a
// row with a switch, and the tab-bar button.

#include "VeskMac/shell/SettingsModel.h"

#include <QAbstractButton>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QColor;
class QLabel;
class QPainter;
class QPushButton;
class QRectF;

namespace vesk {

enum class SettingsButtonRole { none, cancel, destructive };

class SettingsButtonRow final : public QWidget {
    Q_OBJECT
public:
    SettingsButtonRow(const QString& title, const std::optional<QString>& detail, const QString& button,
                      const QString& identifier, SettingsButtonRole role, std::function<void()> action,
                      QWidget* parent = nullptr);

    QPushButton* button() const { return m_button; }
    SettingsButtonRole role() const { return m_role; }
    // None when the row has no detail line.
    QLabel* detailLabel() const { return m_detail; }

private:
    QPushButton* m_button;
    QLabel* m_detail = nullptr;
    SettingsButtonRole m_role;
};

// A button row without a role whose button opens the link through openURL.
SettingsButtonRow* makeSettingsLinkRow(const QString& title, const std::optional<QString>& detail,
                                       const QString& button, const QUrl& url, const QString& identifier,
                                       std::function<void(const QUrl&)> openURL, QWidget* parent = nullptr);

// The switch shows get() at all times: a click hands the new value to set() and then shows
// get() again, so a value that is only asked for (and arrives later, or never) is not shown
// as if it were already true.
struct BoolBinding {
    std::function<bool()> get;
    std::function<void(bool)> set;
};

class SettingsToggleRow final : public QWidget {
    Q_OBJECT
public:
    SettingsToggleRow(const QString& title, const QString& detail, BoolBinding isOn,
                      const QString& identifier, QWidget* parent = nullptr);

    QCheckBox* toggle() const { return m_toggle; }
    // Shows the bound value again.
    void refresh();

private:
    QCheckBox* m_toggle;
    BoolBinding m_isOn;
};

// One tab of the tab bar: the tab's symbol over its title in an 84 x 48 frame that takes
// clicks everywhere. The selection is the model's: a click only runs the action.
class SettingsTabButton final : public QAbstractButton {
    Q_OBJECT
public:
    SettingsTabButton(SettingsTab tab, bool isSelected, std::function<void()> action,
                      QWidget* parent = nullptr);

    SettingsTab tab() const { return m_tab; }
    bool isSelected() const { return isChecked(); }
    QColor foreground() const;
    QColor background() const;

    QSize sizeHint() const override { return {84, 48}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    void nextCheckState() override {}

private:
    SettingsTab m_tab;
};

} // namespace vesk
