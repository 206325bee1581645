// Every resource the program names by path, found as the program finds it, opens. The paths were
// collected from the sources of VeskMac and VeskAPI; those built from a name list their names.
// The symbol drawings (":/vesk/VeskAPI/icons/<name>.svg") have their own table of every name
// in the shell's SymbolsTest, and the program's Info (":/vesk/info/Main.json") lives in the
// program itself, where the program-start tests read it. The web channel's script belongs to the
// library page's own process, whose bridge tests load it.

#include "VeskAPI/features/SampleScreenshot.h"
#include "VeskMac/app/VeskResources.h"
#include "VeskMac/onboarding/OnboardingViewParts.h"

#include <QFile>

#include <gtest/gtest.h>

#include <optional>

namespace vesk {
namespace {

// The thanks step's pictures.
const char* const kFounders[] = {"review-appeal-founder-robot", "review-appeal-founder-karate",
                                 "review-appeal-founder-saber"};

struct ResourcePath {
    QString what;
    // Where the program looks, none when its own lookup finds nothing.
    std::optional<QString> path;
};

QList<ResourcePath> everyResourcePath() {
    QList<ResourcePath> paths;
    // The image catalogue, by name: "images/<name>.png".
    for (const VeskImages& asset : VeskAsset::all())
        paths.append({QStringLiteral("image ") + asset.name, asset.path()});
    for (const char* name : kFounders) {
        paths.append({QStringLiteral("founder sticker ") + QLatin1String(name),
                      onboardingView::FounderSticker::imagePath(QLatin1String(name))});
    }
    // The window icon's sizes: "icons/app/vesk-<size>.png".
    for (const int size : {16, 22, 24, 32, 48, 64, 128}) {
        paths.append({QStringLiteral("window icon %1").arg(size),
                      VeskResources::bundle() + QStringLiteral("/icons/app/vesk-%1.png").arg(size)});
    }
    // The display font: "fonts/<file>".
    for (const VeskFontConvertible& font : VeskFontFamily::allCustomFonts())
        paths.append({QStringLiteral("font ") + font.name,
                      VeskResources::bundle() + QStringLiteral("/fonts/") + font.path});
    // The onboarding's sample screenshots.
    for (const SampleScreenshot& sample : OnboardingSampleScreenshotCatalog::all())
        paths.append({QStringLiteral("sample ") + sample.id, sample.bundleURL(ResourceBundle::main())});
    // Every translation under resources/translations: ":/vesk/translations/vesk_<locale>.qm".
    for (const char* locale : {"de"})
        paths.append({QStringLiteral("translation ") + QLatin1String(locale),
                      QStringLiteral(":/vesk/translations/vesk_%1.qm").arg(QLatin1String(locale))});
    // The constants' Info, read on first use.
    paths.append({QStringLiteral("constants' Info"), QStringLiteral(":/vesk/info/VeskConstants.json")});
    return paths;
}

TEST(ResourcePathsTest, EveryPathTheProgramNamesOpens) {
    const QList<ResourcePath> paths = everyResourcePath();
    ASSERT_GT(paths.size(), 60);
    for (const ResourcePath& resource : paths) {
        SCOPED_TRACE(resource.what.toStdString());
        ASSERT_TRUE(resource.path.has_value()) << "the program's own lookup finds nothing";
        SCOPED_TRACE(resource.path->toStdString());
        EXPECT_TRUE(resource.path->startsWith(QStringLiteral(":/")));
        QFile file(*resource.path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_GT(file.size(), 0);
    }
}

TEST(ResourcePathsTest, EveryFounderStickerShowsItsPicture) {
    for (const char* name : kFounders) {
        SCOPED_TRACE(name);
        const onboardingView::FounderSticker sticker(QLatin1String(name), 4, 160);
        EXPECT_FALSE(sticker.pixmap().isNull());
    }
}

} // namespace
} // namespace vesk
