#pragma once
// The platform's style, but for the toolbar-extension icons: Qt reads its own from image files
// through every image plugin, which loads all of them and their libraries (a megabyte and more)
// as soon as the first menu bar is made. These are drawn instead.

#include <QProxyStyle>

namespace vesk {

class AppStyle final : public QProxyStyle {
public:
    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};

} // namespace vesk
