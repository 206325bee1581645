/*
 * Defines lists as plain value records, in a short form with item previews and a detailed form for
 * one list. JSON fills them through decode, and callers then read the members directly or ask
 * canEditContents(), which combines role and access level. The short form can also be written back
 * as JSON. Dates and image addresses stay as received, so code that needs them parsed must do that
 * itself.
 */
#pragma once
// How the backend describes a list: the summary that pickers, sidebars and the my-lists cache
// show (it encodes again for the cache file), its item previews, and the detail of one list.

#include "VeskAPI/models/ListEnums.h"
#include "VeskAPI/models/ModelSupport.h"
#include "platform/foundation/Json.h"

#include <QList>
#include <QString>

#include <optional>
#include <tuple>

namespace vesk {

struct VeskListPreviewRemmet {
    QString title;
    std::optional<QString> primaryImageURL; // text, not parsed
    std::optional<QString> primaryImageThumbnailURL;
    std::optional<QString> mediaID;

    static VeskListPreviewRemmet decode(const JsonObjectReader& r);
    void encode(JsonObjectWriter& w) const;
    // Returns references to the members, so the tuple is valid only as long as this object.
    auto fields() const { return std::tie(title, primaryImageURL, primaryImageThumbnailURL, mediaID); }
    VESK_MEMBERWISE_EQUALITY(VeskListPreviewRemmet)
};

struct VeskListSummary {
    QString id;
    VeskListType listType = VeskListType::standard;
    QString title;
    std::optional<QString> descriptionMarkdown;
    VeskListGenerationSource generatedBy = VeskListGenerationSource::user;
    std::optional<QString> startDateISO; // as sent, not parsed
    std::optional<QString> endDateISO;
    QString ownerUserID;
    VeskListRole role = VeskListRole::owner;
    // The same fallback applies in decode when the key is missing.
    VeskListShareAccessLevel accessLevel = VeskListShareAccessLevel::edit;
    qint64 contributorCount = 0;
    // Sent separately from previewRemmets, so the size of that list is no substitute for this
    // total.
    qint64 remmetCount = 0;
    QList<VeskListPreviewRemmet> previewRemmets;
    double createdAt = 0; // as sent; summaries built here carry seconds since 1970
    double updatedAt = 0;

    // Ownership wins over the access level: an owner with view may edit, a contributor with edit
    // may too, and a contributor with read_only may not.
    bool canEditContents() const {
        return role == VeskListRole::owner || accessLevel == VeskListShareAccessLevel::edit;
    }

    static VeskListSummary decode(const JsonObjectReader& r);
    void encode(JsonObjectWriter& w) const;
    auto fields() const {
        return std::tie(id, listType, title, descriptionMarkdown, generatedBy, startDateISO, endDateISO,
                        ownerUserID, role, accessLevel, contributorCount, remmetCount, previewRemmets,
                        createdAt, updatedAt);
    }
    VESK_MEMBERWISE_EQUALITY(VeskListSummary)
};

struct VeskListDetail {
    QString listId;
    QString title;
    std::optional<QString> descriptionMarkdown;
    VeskListType listType = VeskListType::standard;
    VeskListRole role = VeskListRole::owner;
    VeskListShareAccessLevel accessLevel = VeskListShareAccessLevel::edit; // required on the wire
    // Can be none, which VeskListRole has no text for, so membership should be read from here and
    // not from role.
    VeskListJoinMembershipStatus membershipStatus = VeskListJoinMembershipStatus::none;
    qint64 contributorCount = 0;

    // The same rule as in VeskListSummary; a change to one belongs in both, or the two records
    // would disagree about the same list.
    bool canEditContents() const {
        return role == VeskListRole::owner || accessLevel == VeskListShareAccessLevel::edit;
    }

    static VeskListDetail decode(const JsonObjectReader& r);
    auto fields() const {
        return std::tie(listId, title, descriptionMarkdown, listType, role, accessLevel, membershipStatus,
                        contributorCount);
    }
    VESK_MEMBERWISE_EQUALITY(VeskListDetail)
};

} // namespace vesk
