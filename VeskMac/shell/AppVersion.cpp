/*
 * Reads the version and the distribution channel from the main bundle's information.
 * readDistributionChannel reads afresh on each call and reports a bad value as nothing, while
 * distributionChannel builds on it, keeps the first result and ends the program without one.
 */
#include "VeskMac/shell/AppVersion.h"

#include "platform/foundation/BundleInfo.h"

#include <QtGlobal>

namespace vesk {

AppVersion AppVersion::current() {
    const BundleInfo bundle = BundleInfo::main();
    return {bundle.string(QStringLiteral("CFBundleShortVersionString")).value_or(QString()),
            bundle.string(QStringLiteral("CFBundleVersion")).value_or(QString())};
}

QString rawValue(DistributionChannel channel) {
    return channel == DistributionChannel::direct ? QStringLiteral("direct") : QStringLiteral("appStore");
}

std::optional<DistributionChannel> readDistributionChannel() {
    const auto value = BundleInfo::main().string(QStringLiteral("VeskDistributionChannel"));
    // A missing value equals neither text, and the comparison is case-sensitive: "Direct" gives
    // nothing.
    if (value == QLatin1String("direct")) {
        return DistributionChannel::direct;
    }
    if (value == QLatin1String("appStore")) {
        return DistributionChannel::appStore;
    }
    return std::nullopt;
}

DistributionChannel distributionChannel() {
    static const DistributionChannel channel = [] {
        const auto read = readDistributionChannel();
        if (!read) {
            qFatal("VeskDistributionChannel is missing or not \"direct\" or \"appStore\"");
        }
        // qFatal does not return, so a value is present here.
        return *read;
    }();
    return channel;
}

} // namespace vesk
