#pragma once
// The program's symbols by their system names ("gearshape", "tray.and.arrow.down", ...), drawn
// from the icon files in resources/icons and tinted to one colour, so every desktop shows the
// same pictures whatever icon theme it has. One colour only: a drawing's own colours give way
// to the tint and only its coverage counts, so a cut-out (the check of "checkmark.circle.fill")
// is a hole in the shape. For the main thread, as every view is.

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

namespace vesk::Symbols {

// The icon file of a name; none for a name we have no drawing of.
std::optional<QString> resourcePath(const QString& name);

// The symbol in the colour, filling a square of side device-independent pixels at the pixel
// ratio (the image carries it); a null image for an unknown name or a side below 1.
QImage image(const QString& name, int side, const QColor& color, qreal devicePixelRatio = 1);

// Draws the symbol centred in the largest square of box, at the pixel ratio of the painter's
// device. Answers false for an unknown name, and draws nothing then.
bool paint(QPainter& painter, const QString& name, const QRectF& box, const QColor& color);

// As paint, but an unknown name draws a dot in the middle of the square, for views that show
// a name they were handed and should show something for it.
void paintOrDot(QPainter& painter, const QString& name, const QRectF& box, const QColor& color);

// The symbol in the colour at the sizes the views draw icons at (16 to 34, and twice that); an
// empty icon for an unknown name.
QIcon icon(const QString& name, const QColor& color);

} // namespace vesk::Symbols
