#pragma once
// Typed access to the program's own resources: the image assets by name, and the display
// font. Everything lives in the program's resource root ":/vesk/main" ("images/<name>.png",
// "fonts/<file>").
//
// The display font (Pacifico, SIL Open Font License) is not shipped with this build: no
// distribution package carries it. When "fonts/Pacifico-Regular.ttf" is missing the font is
// optional: font() falls back to a cursive face of the system (or the default face) and says
// so once in the log, instead of stopping the program.

#include <QFont>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QString>

namespace vesk {

struct VeskResources {
    // The resource root every asset is read from; the same text on every call.
    static const QString& bundle();
    // The program's icon ("icons/app/vesk-<size>.png"), in every size the icon theme gets.
    static QIcon applicationIcon();
};

struct VeskImages {
    QString name;

    // The asset's resource path.
    QString path() const;
    bool exists() const;
    // Stops the program with "Unable to load image asset named <name>." when it is missing.
    QImage image() const;
};

namespace VeskAsset {
// Every asset name, in catalogue order.
const QList<VeskImages>& all();
VeskImages named(const QString& name);
} // namespace VeskAsset

struct VeskFontConvertible {
    QString name; // PostScript name
    QString family;
    QString path; // file name under fonts/

    // The font at the size, registering its file first when it is not yet; the fallback face
    // when the file is not part of this build.
    QFont font(qreal pointSize) const;
    // Registers the file for this process; a missing file, or one registered already, does nothing.
    void registerFont() const;
    bool isRegistered() const;
    bool isAvailable() const;
};

namespace VeskFontFamily {
namespace Pacifico {
const VeskFontConvertible& regular();
}
const QList<VeskFontConvertible>& allCustomFonts();
void registerAllCustomFonts();
} // namespace VeskFontFamily

} // namespace vesk
