/*
 * Finds the program's icons, images and fonts under one resource root and turns them into Qt
 * objects. Image and font values carry names, and their paths are put together when needed. An
 * image that cannot be read ends the program, while a missing font file leads to a system face; a
 * font file that is present but unusable is fatal too. Fonts are registered with Qt on first use
 * or all at once beforehand, and a registry behind a mutex remembers which ones are loaded.
 */
#include "VeskMac/app/VeskResources.h"

#include "VeskConstants/RemmetLog.h"

#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QMutex>
#include <QMutexLocker>
#include <QPixmap>

namespace vesk {

namespace {

// Names carry neither folder nor extension: "x-logo" becomes ":/vesk/main/images/x-logo.png". The
// full asset list keeps this order. A name added here without its file goes unnoticed until the
// image is loaded, which then ends the program.
const QStringList kAssetNames{QStringLiteral("amazon-logo"),
                              QStringLiteral("chrome-logo"),
                              QStringLiteral("cnn-logo"),
                              QStringLiteral("edge-logo"),
                              QStringLiteral("etsy-logo"),
                              QStringLiteral("facebook-logo"),
                              QStringLiteral("firefox-logo"),
                              QStringLiteral("fox-news-logo"),
                              QStringLiteral("google-maps-logo"),
                              QStringLiteral("google-sign-in-mark"),
                              QStringLiteral("instagram-logo"),
                              QStringLiteral("linkedin-logo"),
                              QStringLiteral("luma-logo"),
                              QStringLiteral("newyorktimes-logo"),
                              QStringLiteral("partiful-logo"),
                              QStringLiteral("pinterest-logo"),
                              QStringLiteral("reddit-logo"),
                              QStringLiteral("safari-logo"),
                              QStringLiteral("snapchat-logo"),
                              QStringLiteral("target-logo"),
                              QStringLiteral("tiktok-logo"),
                              QStringLiteral("x-logo"),
                              QStringLiteral("youtube-logo"),
                              QStringLiteral("vesk-dance"),
                              QStringLiteral("vesk-float"),
                              QStringLiteral("vesk-stand"),
                              QStringLiteral("vesk-type-book"),
                              QStringLiteral("vesk-type-bottomless"),
                              QStringLiteral("vesk-type-carryon"),
                              QStringLiteral("vesk-type-clutch"),
                              QStringLiteral("vesk-type-grocery"),
                              QStringLiteral("vesk-type-shopping"),
                              QStringLiteral("vesk-type-tasting"),
                              QStringLiteral("chicken-nuggets-instagram"),
                              QStringLiteral("review-appeal-founder-karate"),
                              QStringLiteral("review-appeal-founder-robot"),
                              QStringLiteral("review-appeal-founder-saber"),
                              QStringLiteral("share-post-diy-journaling"),
                              QStringLiteral("share-post-diy-roomdecor"),
                              QStringLiteral("share-post-diy-mushroom-lamp"),
                              QStringLiteral("share-post-media-a24-backrooms"),
                              QStringLiteral("share-post-media-a24-books"),
                              QStringLiteral("share-post-media-booklist"),
                              QStringLiteral("share-post-recipe-banh-mi"),
                              QStringLiteral("share-post-recipe-burger"),
                              QStringLiteral("share-post-recipe-crepes"),
                              QStringLiteral("share-post-restaurant-caffepanna"),
                              QStringLiteral("share-post-restaurant-steam"),
                              QStringLiteral("share-post-restaurant-tacos"),
                              QStringLiteral("share-post-selfwork-emotional"),
                              QStringLiteral("share-post-selfwork-podcast"),
                              QStringLiteral("share-post-selfwork-mindset"),
                              QStringLiteral("share-post-shopping-outfit"),
                              QStringLiteral("share-post-shopping-elf"),
                              QStringLiteral("share-post-shopping-grwm-miami"),
                              QStringLiteral("share-sheet-vesk-icon"),
                              QStringLiteral("siri-voice-glyph-mask")};

// The mutex guards both the ids and the flag. It is not recursive, so code that holds it must not
// call isRegistered or registerFont, which take it themselves.
struct FontRegistry {
    QMutex mutex;
    // The key is the font's own path field, without the resource root. A file Qt could not load is
    // stored as -1, which readers treat like a missing entry, so it can be tried again.
    QHash<QString, int> ids; // path -> application font id
    // Set with the first fallback, so the log gets one line per run and not one for each font
    // made.
    bool fallbackNoted = false;
};

// Built on the first call, which C++ makes safe between threads, so no caller can meet an unbuilt
// registry.
FontRegistry& registry() {
    static FontRegistry instance;
    return instance;
}

QString fontPath(const VeskFontConvertible& font) {
    return VeskResources::bundle() + QStringLiteral("/fonts/") + font.path;
}

} // namespace

// The leading colon points into Qt's resource system and not to the disk, so the existence checks
// below tell what the registered resources hold.
const QString& VeskResources::bundle() {
    static const QString root = QStringLiteral(":/vesk/main");
    return root;
}

// Needs the GUI application to exist, as pixmaps do.
QIcon VeskResources::applicationIcon() {
    // Read as PNG by name: QIcon::addFile asks every image plugin whether it reads the file,
    // which loads them all and their libraries at start. Sizes up to 128 serve window frames,
    // the task switcher and the tray; the launcher and larger views take the desktop entry's
    // icon, so the window's icon property stays small.
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128}) {
        QImageReader reader(bundle() + QStringLiteral("/icons/app/vesk-") + QString::number(size) +
                                QStringLiteral(".png"),
                            "png");
        // With detection left on, the given format is tried first but the reader may go on to ask
        // other plugins.
        reader.setAutoDetectImageFormat(false);
        const QImage image = reader.read();
        // A size that cannot be read is left out and the icon serves the rest; if none can be
        // read, the icon is null.
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

QString VeskImages::path() const {
    return VeskResources::bundle() + QStringLiteral("/images/") + name + QStringLiteral(".png");
}

bool VeskImages::exists() const {
    return QFile::exists(path());
}

// Decodes the file anew on each call and keeps nothing, so a caller that draws often should hold
// on to the result. Where an image may be absent, ask exists() first, though that tests just the
// file's presence and not whether it decodes.
QImage VeskImages::image() const {
    QImageReader reader(path());
    const QImage loaded = reader.read();
    if (loaded.isNull()) {
        qFatal("%s", qPrintable(QStringLiteral("Unable to load image asset named ") + name + u'.'));
    }
    return loaded;
}

namespace VeskAsset {

// The list is filled once, on the first call, and later calls return the same one.
const QList<VeskImages>& all() {
    static const QList<VeskImages> assets = [] {
        QList<VeskImages> list;
        for (const QString& name : kAssetNames) {
            list.append(VeskImages{name});
        }
        return list;
    }();
    return assets;
}

// The name is not checked against the known assets; a wrong one shows up in exists() or when the
// image is loaded.
VeskImages named(const QString& name) {
    return VeskImages{name};
}

} // namespace VeskAsset

bool VeskFontConvertible::isRegistered() const {
    FontRegistry& r = registry();
    const QMutexLocker lock(&r.mutex);
    // The default of -1 makes a font never tried and a font that failed to load give the same
    // answer.
    return r.ids.value(path, -1) >= 0;
}

bool VeskFontConvertible::isAvailable() const {
    return QFile::exists(fontPath(*this));
}

// A missing file leaves no entry behind, so the font simply stays unregistered.
void VeskFontConvertible::registerFont() const {
    const QString file = fontPath(*this);
    if (!QFile::exists(file)) {
        return;
    }
    FontRegistry& r = registry();
    // The lock spans both the look-up and the insertion. If it were released between them, two
    // threads could each add the same file to Qt.
    const QMutexLocker lock(&r.mutex);
    if (r.ids.value(path, -1) >= 0) {
        return;
    }
    // This also replaces the -1 of an earlier failed attempt.
    r.ids.insert(path, QFontDatabase::addApplicationFont(file));
}

// The result has three cases: the registered font, a fatal end when its file exists but gives no
// such family, or a system face when there is no file. No lock is held across the whole method,
// because the calls in it lock for themselves.
QFont VeskFontConvertible::font(qreal pointSize) const {
    if (isAvailable() && !isRegistered()) {
        registerFont();
    }
    // Being registered is not enough: if the file held another family name, QFont would silently
    // choose a substitute.
    if (isRegistered() && QFontDatabase::hasFamily(family)) {
        QFont made(family);
        made.setPointSizeF(pointSize);
        return made;
    }
    if (isAvailable()) {
        // The file is there and still gives no font: the build is broken.
        qFatal("%s", qPrintable(QStringLiteral("Unable to initialize font '") + name + QStringLiteral("' (") +
                                family + u')'));
    }
    FontRegistry& r = registry();
    {
        const QMutexLocker lock(&r.mutex);
        if (!r.fallbackNoted) {
            r.fallbackNoted = true;
            RemmetLog::info(
                QStringLiteral("The display font is not part of this build; a system face stands in. "
                               "font=") +
                    name,
                QStringLiteral("MacFonts"));
        }
    }
    // The wanted family still comes first, so a copy installed on the system is used if there is
    // one. After it come the generic cursive name and the style hint, which steer Qt to a similar
    // face.
    QFont fallback;
    fallback.setStyleHint(QFont::Cursive);
    fallback.setFamilies({family, QStringLiteral("cursive")});
    fallback.setPointSizeF(pointSize);
    return fallback;
}

namespace VeskFontFamily {

namespace Pacifico {
// The second value must be the family name stored inside the font file. If it differs, the file
// loads but the family is not found, and asking for the font ends the program.
const VeskFontConvertible& regular() {
    static const VeskFontConvertible font{QStringLiteral("Pacifico-Regular"), QStringLiteral("Pacifico"),
                                          QStringLiteral("Pacifico-Regular.ttf")};
    return font;
}
} // namespace Pacifico

const QList<VeskFontConvertible>& allCustomFonts() {
    static const QList<VeskFontConvertible> fonts{Pacifico::regular()};
    return fonts;
}

// Calling this is optional, since a font registers itself on first use, and calling it twice does
// not load a font again. A file that fails to load passes quietly here and becomes fatal when the
// font is asked for.
void registerAllCustomFonts() {
    for (const VeskFontConvertible& font : allCustomFonts()) {
        font.registerFont();
    }
}

} // namespace VeskFontFamily

} // namespace vesk
