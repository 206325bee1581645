#pragma once
// The running build's version and how it was distributed, both from the program's bundle
// information.

#include <QString>

#include <optional>

namespace vesk {

struct AppVersion {
    QString shortVersion;
    QString build;

    // "CFBundleShortVersionString" and "CFBundleVersion" of the main bundle; a value that is
    // missing or not text reads as empty.
    static AppVersion current();

    friend bool operator==(const AppVersion&, const AppVersion&) = default;
};

enum class DistributionChannel { direct, appStore };
QString rawValue(DistributionChannel channel);

// "VeskDistributionChannel" of the main bundle, read once. Anything but "direct" or
// "appStore" is a fault of the build and stops the program.
DistributionChannel distributionChannel();
// The reading itself, without the stop: nothing when the value is not one of the two.
std::optional<DistributionChannel> readDistributionChannel();

} // namespace vesk
