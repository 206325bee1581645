#pragma once
// Where a link into the product leads: one case, with at most one associated value.

#include "VeskConstants/VeskSearchCategory.h"

#include <QString>

#include <optional>

namespace vesk {

class DeepLinkTarget {
public:
    enum class Case {
        remmet,
        share,
        joinList,
        settingsReminders,
        photoLibraryUpload,
        list,
        searchVesks,
        searchCategory,
        linkInstagram,
        settingsActionButton,
        settingsShareExtension,
        settingsSiriSpotlight,
        shareExtensionSetupComplete,
        lists,
        wrapped,
    };

    static DeepLinkTarget remmet(QString id) { return {Case::remmet, std::move(id)}; }
    static DeepLinkTarget share(QString token) { return {Case::share, std::move(token)}; }
    static DeepLinkTarget joinList(QString token) { return {Case::joinList, std::move(token)}; }
    static DeepLinkTarget settingsReminders(std::optional<QString> supersededRemmetID) {
        return {Case::settingsReminders, std::move(supersededRemmetID)};
    }
    static DeepLinkTarget photoLibraryUpload(std::optional<QString> source) {
        return {Case::photoLibraryUpload, std::move(source)};
    }
    static DeepLinkTarget list(QString id) { return {Case::list, std::move(id)}; }
    static DeepLinkTarget searchVesks(std::optional<QString> query) {
        return {Case::searchVesks, std::move(query)};
    }
    static DeepLinkTarget searchCategory(VeskSearchCategory category) {
        DeepLinkTarget target{Case::searchCategory, std::nullopt};
        target.m_category = category;
        return target;
    }
    static DeepLinkTarget linkInstagram(QString token) { return {Case::linkInstagram, std::move(token)}; }
    static DeepLinkTarget settingsActionButton() { return {Case::settingsActionButton, std::nullopt}; }
    static DeepLinkTarget settingsShareExtension() { return {Case::settingsShareExtension, std::nullopt}; }
    static DeepLinkTarget settingsSiriSpotlight() { return {Case::settingsSiriSpotlight, std::nullopt}; }
    static DeepLinkTarget shareExtensionSetupComplete() {
        return {Case::shareExtensionSetupComplete, std::nullopt};
    }
    static DeepLinkTarget lists() { return {Case::lists, std::nullopt}; }
    static DeepLinkTarget wrapped() { return {Case::wrapped, std::nullopt}; }

    Case kind() const { return m_case; }
    // The text value: the id, token, superseded id, source or query of the case (nothing for the
    // cases without one, and for the optional ones when absent).
    const std::optional<QString>& text() const { return m_text; }
    // The category of searchCategory; nothing for every other case.
    std::optional<VeskSearchCategory> category() const { return m_category; }

    // For test output and diagnostics, e.g. `remmet(id: "abc")`.
    QString description() const;

    friend bool operator==(const DeepLinkTarget&, const DeepLinkTarget&) = default;

private:
    DeepLinkTarget(Case c, std::optional<QString> text) : m_case(c), m_text(std::move(text)) {}

    Case m_case;
    std::optional<QString> m_text;
    std::optional<VeskSearchCategory> m_category;
};

} // namespace vesk
