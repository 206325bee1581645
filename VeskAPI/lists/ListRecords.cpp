/*
 * Maps list records between JSON keys and typed members. Summaries and their previews go both
 * ways, because the my-lists cache writes them to its file and later reads them with the same
 * decoder used for backend pages. The detail record is only decoded. Key names in a decode and
 * encode pair must therefore change together, or a saved file would no longer load as it was
 * written.
 */
#include "VeskAPI/lists/ListRecords.h"

#include "VeskAPI/models/ModelJson.h"

namespace vesk {

using namespace Qt::StringLiterals;

VeskListPreviewRemmet VeskListPreviewRemmet::decode(const JsonObjectReader& r) {
    // The keys mix two spellings, "primary_image_url" beside "mediaId", and have to stay as they
    // are.
    return VeskListPreviewRemmet{r.required<QString>("title"), r.optional<QString>("primary_image_url"),
                                 r.optional<QString>("primary_image_thumbnail_url"),
                                 r.optional<QString>("mediaId")};
}

void VeskListPreviewRemmet::encode(JsonObjectWriter& w) const {
    w.field("title", title)
        .field("primary_image_url", primaryImageURL)
        .field("primary_image_thumbnail_url", primaryImageThumbnailURL)
        .field("mediaId", mediaID);
}

VeskListSummary VeskListSummary::decode(const JsonObjectReader& r) {
    // Members are filled by position, in declaration order. Three keys have fallbacks:
    // generated_by becomes user, access_level becomes edit and preview_remmets becomes an empty
    // list. So a contributor's summary that lacks access_level decodes as edit, and
    // canEditContents() then returns true.
    return VeskListSummary{
        r.required<QString>("id"),
        r.required("list_type", models::strictEnum<VeskListType>("VeskListType"_L1)),
        r.required<QString>("title"),
        r.optional<QString>("description_markdown"),
        r.defaulted("generated_by",
                    models::strictEnum<VeskListGenerationSource>("VeskListGenerationSource"_L1),
                    VeskListGenerationSource::user),
        r.optional<QString>("start_date_iso"),
        r.optional<QString>("end_date_iso"),
        r.required<QString>("owner_user_id"),
        r.required("role", models::strictEnum<VeskListRole>("VeskListRole"_L1)),
        r.defaulted("access_level",
                    models::strictEnum<VeskListShareAccessLevel>("VeskListShareAccessLevel"_L1),
                    VeskListShareAccessLevel::edit),
        r.required<qint64>("contributor_count"),
        r.required<qint64>("remmet_count"),
        r.defaulted("preview_remmets", json::listOf(&VeskListPreviewRemmet::decode),
                    QList<VeskListPreviewRemmet>{}),
        r.required<double>("created_at"),
        r.required<double>("updated_at"),
    };
}

void VeskListSummary::encode(JsonObjectWriter& w) const {
    // Writes the keys that decode reads, enums included, so that a summary survives the trip
    // through the cache file. A member added to the record needs a line here and one in decode.
    w.field("id", id)
        .field("list_type", listType)
        .field("title", title)
        .field("description_markdown", descriptionMarkdown)
        .field("generated_by", generatedBy)
        .field("start_date_iso", startDateISO)
        .field("end_date_iso", endDateISO)
        .field("owner_user_id", ownerUserID)
        .field("role", role)
        .field("access_level", accessLevel)
        .field("contributor_count", contributorCount)
        .field("remmet_count", remmetCount)
        .field("preview_remmets", previewRemmets)
        .field("created_at", createdAt)
        .field("updated_at", updatedAt);
}

VeskListDetail VeskListDetail::decode(const JsonObjectReader& r) {
    // Differs from the summary in its keys and in its strictness: the id is under "list_id",
    // access_level has no fallback, and contributor_count becomes 0 when it is missing.
    return VeskListDetail{
        r.required<QString>("list_id"),
        r.required<QString>("title"),
        r.optional<QString>("description_markdown"),
        r.required("list_type", models::strictEnum<VeskListType>("VeskListType"_L1)),
        r.required("role", models::strictEnum<VeskListRole>("VeskListRole"_L1)),
        r.required("access_level",
                   models::strictEnum<VeskListShareAccessLevel>("VeskListShareAccessLevel"_L1)),
        r.required("membership_status",
                   models::strictEnum<VeskListJoinMembershipStatus>("VeskListJoinMembershipStatus"_L1)),
        r.defaulted<qint64>("contributor_count", 0),
    };
}

} // namespace vesk
