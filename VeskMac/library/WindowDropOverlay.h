#pragma once
// The panel over the library's detail column while an acceptable drag is over the window. It
// only informs: mouse events pass through it to the window.

#include <QWidget>

namespace vesk {

class WindowDropOverlay final : public QWidget {
    Q_OBJECT
public:
    explicit WindowDropOverlay(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vesk
