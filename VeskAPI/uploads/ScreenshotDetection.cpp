/*
 * Scores how likely an image is to be a screenshot from its name, type, pixel size and tags. The
 * file name is judged first, because a match with one of the patterns also softens the later
 * camera penalty and lowers the final threshold. Each further signal adds to or subtracts from one
 * running score and records a reason. The sum is clamped to 0..1 and compared with the threshold,
 * and the same number is reported as the confidence.
 */
#include "VeskAPI/uploads/ScreenshotDetection.h"

#include "platform/foundation/Text.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>

namespace vesk::ScreenshotDetection {
namespace {

struct Size {
    int width;
    int height;
};

// Sizes are listed in portrait; the comparisons try both orientations, so a landscape entry would
// be redundant.
constexpr std::array<Size, 15> commonScreenshotSizes{{
    {1170, 2532},
    {1284, 2778},
    {1125, 2436},
    {1242, 2688},
    {828, 1792},
    {1179, 2556},
    {1290, 2796},
    {1080, 1920},
    {1440, 2560},
    {750, 1334},
    {1242, 2208},
    {640, 1136},
    {2048, 2732},
    {1668, 2388},
    {1536, 2048},
}};

constexpr std::array<double, 4> scales{0.5, 0.75, 0.8, 0.9};

// Compiled once, on first use. The patterns are in lower case because they are matched against a
// lowercased name, and they are anchored at the start only, so an extension or other suffix may
// follow.
const std::array<QRegularExpression, 3>& patterns() {
    // \d matches any decimal digit, not only ASCII ones.
    static const auto options = QRegularExpression::UseUnicodePropertiesOption;
    static const std::array<QRegularExpression, 3> compiled{
        QRegularExpression(
            QStringLiteral("^screenshot[-_ ]\\d{4}-\\d{2}-\\d{2} at \\d{1,2}\\.\\d{2}\\.\\d{2}( [ap]m)?"),
            options),
        QRegularExpression(
            QStringLiteral("^screenshot[-_][0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"),
            options),
        QRegularExpression(QStringLiteral("^screenshot[-_ ]\\d{1,}"), options),
    };
    return compiled;
}

constexpr std::array<QStringView, 6> words{u"screenshot",  u"screen shot",    u"screen-shot",
                                           u"screen_shot", u"screen capture", u"screencap"};

bool isCommonSize(qint64 w, qint64 h) {
    return std::any_of(commonScreenshotSizes.begin(), commonScreenshotSizes.end(), [&](const Size& s) {
        return (w == s.width && h == s.height) || (w == s.height && h == s.width);
    });
}

} // namespace

FilenameSignal filenameScreenshotSignal(const std::optional<QString>& filename) {
    if (!filename)
        return {};
    const QString trimmed = text::trimmed(*filename);
    if (trimmed.isEmpty())
        return {};
    const QString name = text::lowercased(trimmed);
    // Patterns go before words: a name such as "screenshot-12.png" also contains "screenshot" and
    // would otherwise get 0.35 instead of 0.6, without matchedPattern.
    for (const QRegularExpression& pattern : patterns()) {
        if (pattern.match(name).hasMatch())
            return {QStringLiteral("Filename matches iOS screenshot pattern"), true, 0.6};
    }
    for (QStringView word : words) {
        if (name.contains(word))
            return {QStringLiteral("Filename indicates screenshot"), false, 0.35};
    }
    return {};
}

// Each side may differ from the scaled size by 2% of that side, but by at least 2 pixels. For
// 1170x2532 at 0.5 the target is 585x1266 with tolerances of 11.7 and 25.32, so 575x1250 matches.
// In the swapped comparison the tolerances swap along with the sides.
bool matchesScaledScreenshotSize(qint64 width, qint64 height) {
    const double w = static_cast<double>(width);
    const double h = static_cast<double>(height);
    for (const Size& size : commonScreenshotSizes) {
        for (double s : scales) {
            const double sw = size.width * s;
            const double sh = size.height * s;
            const double tw = std::max(sw * 0.02, 2.0);
            const double th = std::max(sh * 0.02, 2.0);
            if (std::fabs(w - sw) <= tw && std::fabs(h - sh) <= th)
                return true;
            if (std::fabs(w - sh) <= th && std::fabs(h - sw) <= tw)
                return true;
        }
    }
    return false;
}

Assessment assessScreenshot(const UTType& contentType, const std::optional<QString>& filename,
                            std::optional<qint64> pixelWidth, std::optional<qint64> pixelHeight,
                            const std::optional<QString>& cameraMake,
                            const std::optional<QString>& cameraModel,
                            const std::optional<QString>& software) {
    double score = 0;
    QStringList reasons;

    const FilenameSignal signal = filenameScreenshotSignal(filename);
    if (signal.score > 0) {
        score = signal.score;
        if (signal.reason)
            reasons.append(*signal.reason);
    }
    if (auto screenshotType = UTType::known(QStringLiteral("public.screenshot"));
        screenshotType && contentType.conforms(*screenshotType)) {
        score += 0.6;
        reasons.append(QStringLiteral("UTType indicates screenshot"));
    }
    if (text::lowercased(contentType.identifier()).contains(u"screenshot")) {
        score += 0.3;
        reasons.append(QStringLiteral("UTType identifier contains screenshot"));
    }
    // Both sides must be known. The exact test comes first, so a size earns 0.2 or 0.12 but not
    // both.
    if (pixelWidth && pixelHeight) {
        if (isCommonSize(*pixelWidth, *pixelHeight)) {
            score += 0.2;
            reasons.append(QStringLiteral("Dimensions match common screenshot sizes"));
        } else if (matchesScaledScreenshotSize(*pixelWidth, *pixelHeight)) {
            score += 0.12;
            reasons.append(QStringLiteral("Dimensions align with scaled iPhone screenshot sizes"));
        }
    }
    // One of the two camera tags is enough for the penalty. After a pattern match it shrinks to
    // 0.05, so the name outweighs the tags: 0.6 - 0.05 still clears the 0.5 threshold.
    if (cameraMake || cameraModel) {
        score += signal.matchedPattern ? -0.05 : -0.15;
        reasons.append(QStringLiteral("Camera make/model present"));
    } else {
        score += 0.1;
        reasons.append(QStringLiteral("No camera make/model present"));
    }
    if (software) {
        const QString lowered = text::lowercased(*software);
        // A tag naming both a screenshot and iOS counts once, with the higher value.
        if (lowered.contains(u"screenshot")) {
            score += 0.2;
            reasons.append(QStringLiteral("Software tag mentions screenshot"));
        } else if (lowered.contains(u"ios")) {
            score += 0.05;
            reasons.append(QStringLiteral("Software tag indicates iOS"));
        }
    }
    if (contentType.conforms(UTType::png())) {
        score += 0.05;
        reasons.append(QStringLiteral("PNG format common for screenshots"));
    }

    // The sum can leave 0..1 at both ends: a JPEG with camera tags and no other signal ends at
    // -0.15 and is reported as 0.
    double clamped = std::min(score, 1.0);
    if (clamped < 0)
        clamped = 0;
    // Without a pattern match the evidence has to add up to 0.6. A PNG of 1170x2532 with no camera
    // tags and a neutral name gets 0.2 + 0.1 + 0.05 = 0.35 and fails; the word "screenshot" in its
    // name adds 0.35 and lets it pass.
    const double threshold = signal.matchedPattern ? 0.5 : 0.6;
    Assessment result;
    result.isScreenshot = clamped >= threshold;
    result.score = clamped;
    result.provenance = MetadataConfidence{QStringLiteral("heuristic"), clamped, reasons};
    return result;
}

} // namespace vesk::ScreenshotDetection
