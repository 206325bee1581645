#include "VeskAPI/errors/PublicErrorPlainCode.h"
#include "VeskAPI/resources/VeskAPILocalization.h"

#include "VeskConstants/VeskConstants.h"
#include "platform/foundation/Localization.h"

#include <QCoreApplication>
#include <QHash>

#include <array>

namespace vesk {

namespace {

struct CodeEntry {
    const char* code;
    const char* sentence;
};

// Wire code and English sentence (the localisation key), in catalogue order.
constexpr std::array<CodeEntry, 200> entries{{
    {"request.generic", QT_TRANSLATE_NOOP("VeskAPI", "Something went wrong. Please try again.")},
    {"request.forbidden", QT_TRANSLATE_NOOP("VeskAPI", "You don't have permission to do that.")},
    {"request.not_found", QT_TRANSLATE_NOOP("VeskAPI", "That item couldn't be found.")},
    {"request.conflict",
     QT_TRANSLATE_NOOP("VeskAPI",
                       "This changed while you were working on it. Please refresh and try again.")},
    {"request.service_unavailable",
     QT_TRANSLATE_NOOP("VeskAPI", "Vesk is temporarily unavailable. Please try again in a moment.")},
    {"request.rate_limited",
     QT_TRANSLATE_NOOP("VeskAPI", "You're doing that too often. Please wait a moment and try again.")},
    {"request.unreadable",
     QT_TRANSLATE_NOOP("VeskAPI", "Vesk couldn't read that request. Please try again.")},
    {"request.trouble", QT_TRANSLATE_NOOP("VeskAPI", "Vesk is having trouble right now. Please try again.")},
    {"request.server_error", QT_TRANSLATE_NOOP("VeskAPI", "Server error.")},
    {"request.unauthorized", QT_TRANSLATE_NOOP("VeskAPI", "Unauthorized.")},
    {"auth.sign_in_required", QT_TRANSLATE_NOOP("VeskAPI", "Please sign in to Vesk to continue.")},
    {"auth.sign_in_again", QT_TRANSLATE_NOOP("VeskAPI", "Please sign in to Vesk again.")},
    {"auth.session_expired", QT_TRANSLATE_NOOP("VeskAPI", "Your session expired. Please sign in again.")},
    {"auth.account_deletion_in_progress",
     QT_TRANSLATE_NOOP("VeskAPI", "Your Vesk account is being deleted.")},
    {"auth.account_deletion_confirmation_required",
     QT_TRANSLATE_NOOP("VeskAPI", "Type DELETE in all caps to permanently delete your Vesk account.")},
    {"auth.demo_unavailable",
     QT_TRANSLATE_NOOP("VeskAPI", "The demo account isn't available right now. Please try again later.")},
    {"auth.demo_session_revoked",
     QT_TRANSLATE_NOOP("VeskAPI", "The demo session ended. Please sign in again.")},
    {"auth.demo_credentials_invalid",
     QT_TRANSLATE_NOOP("VeskAPI", "Those demo sign-in details aren't valid.")},
    {"auth.sign_in_failed", QT_TRANSLATE_NOOP("VeskAPI", "Vesk couldn't sign you in. Please try again.")},
    {"auth.google_sign_in_failed",
     QT_TRANSLATE_NOOP("VeskAPI", "Vesk couldn't sign you in with Google. Please try again.")},
    {"auth.sign_in_unavailable",
     QT_TRANSLATE_NOOP("VeskAPI", "Sign in isn't available right now. Please try again.")},
    {"auth.google_sign_in_unavailable",
     QT_TRANSLATE_NOOP("VeskAPI", "Google sign-in isn't available right now. Please try again later.")},
    {"auth.apple_extension_sign_in_failed",
     QT_TRANSLATE_NOOP(
         "VeskAPI",
         "Vesk couldn't sign you in with Apple in the extension. Please open Vesk and try again.")},
    {"auth.app_update_required", QT_TRANSLATE_NOOP("VeskAPI", "Please update Vesk to sign in.")},
    {"auth.web_signup_unavailable",
     QT_TRANSLATE_NOOP("VeskAPI", "Signing up on the web isn't available. Please sign up in the Vesk app.")},
    {"auth.email_uses_apple",
     QT_TRANSLATE_NOOP("VeskAPI",
                       "This email is used with Sign in with Apple. Please sign in with Apple instead.")},
    {"auth.email_uses_google",
     QT_TRANSLATE_NOOP("VeskAPI",
                       "This email is used with Google sign-in. Please sign in with Google instead.")},
    {"auth.google_account_linked_elsewhere",
     QT_TRANSLATE_NOOP("VeskAPI", "This Google account is already linked to another Vesk account.")},
    {"auth.apple_account_linked_elsewhere",
     QT_TRANSLATE_NOOP("VeskAPI", "This Apple account is already linked to another Vesk account.")},
    {"auth.sign_out_failed", QT_TRANSLATE_NOOP("VeskAPI", "Vesk couldn't sign you out. Please try again.")},
    {"auth.extension_handoff_expired",
     QT_TRANSLATE_NOOP("VeskAPI", "That sign-in link expired. Open %@ again to sign in to Vesk for Chrome.")},
    {"auth.extension_handoff_unavailable",
     QT_TRANSLATE_NOOP("VeskAPI",
                       "That sign-in link isn't available. Please sign in to Vesk for Chrome again.")},
    {"vesk.not_found", QT_TRANSLATE_NOOP("VeskAPI", "That Vesk couldn't be found.")},
    {"vesk.unavailable", QT_TRANSLATE_NOOP("VeskAPI", "That Vesk isn't available.")},
    {"vesk.link_invalid", QT_TRANSLATE_NOOP("VeskAPI", "That Vesk link isn't valid.")},
    {"vesk.load_failed", QT_TRANSLATE_NOOP("VeskAPI", "Vesk couldn't load this Vesk. Please try again.")},
    {"vesk.save_failed", QT_TRANSLATE_NOOP("VeskAPI", "Vesk couldn't save this Vesk. Please try again.")},
    {"vesk.not_in_list", QT_TRANSLATE_NOOP("VeskAPI", "That Vesk isn't in this list.")},
    {"vesk.title_required", QT_TRANSLATE_NOOP("VeskAPI", "Please add a title to this Vesk.")},
    {"vesk.title_too_long", QT_TRANSLATE_NOOP("VeskAPI", "Keep the Vesk title under 300 characters.")},
    {"vesk.summary_too_long", QT_TRANSLATE_NOOP("VeskAPI", "Keep the Vesk summary under 5,000 characters.")},
    {"vesk.request_key_invalid",
     QT_TRANSLATE_NOOP(
         "VeskAPI", "The Vesk request key must be between 1 and 128 characters with no surrounding spaces.")},
    {"vesk.image_url_count_invalid", QT_TRANSLATE_NOOP("VeskAPI", "Add between 1 and 10 image URLs.")},
    {"vesk.attributes_kind_mismatch",
     QT_TRANSLATE_NOOP("VeskAPI", "These details don't match this kind of Vesk.")},
    {"vesk.too_many_dates", QT_TRANSLATE_NOOP("VeskAPI", "Add no more than 20 dates.")},
    {"vesk.primary_image_required",
     QT_TRANSLATE_NOOP("VeskAPI", "Please choose a main image for this Vesk.")},
    {"vesk.selected_image_unavailable",
     QT_TRANSLATE_NOOP("VeskAPI", "The selected image isn't available anymore. Please choose another one.")},
    {"vesk.selected_image_duplicated",
     QT_TRANSLATE_NOOP("VeskAPI", "That image was selected more than once.")},
    {"vesk.selected_image_attached_elsewhere",
     QT_TRANSLATE_NOOP("VeskAPI", "The selected image belongs to another Vesk.")},
    {"vesk.body_edit_required", QT_TRANSLATE_NOOP("VeskAPI", "Please make a change before saving.")},
    {"vesk.changed_before_edit",
     QT_TRANSLATE_NOOP("VeskAPI",
                       "This Vesk changed before your edit was saved. Please review it and try again.")},
    {"vesk.changed_before_rename",
     QT_TRANSLATE_NOOP("VeskAPI", "This Vesk changed before it could be renamed. Please try again.")},
    {"vesk.event_alignment_invalid",
     QT_TRANSLATE_NOOP("VeskAPI",
                       "The event details don't line up with this Vesk. Please check them and try again.")},
    {"vesk.selection_required", QT_TRANSLATE_NOOP("VeskAPI", "Please select at least one Vesk.")},
    {"vesk.bulk_delete_too_large",
     QT_TRANSLATE_NOOP("VeskAPI", "That's too many Vesks to delete at once. Select fewer and try again.")},
    {"vesk.too_many_requested",
     QT_TRANSLATE_NOOP("VeskAPI", "That's too many Vesks at once. Select fewer and try again.")},
    {"vesk.too_much_media",
     QT_TRANSLATE_NOOP("VeskAPI", "This Vesk has too many photos and videos. Remove some and try again.")},
    {"vesk.note_too_long",
     QT_TRANSLATE_NOOP("VeskAPI", "That note is too long. Please shorten it and try again.")},
    {"vesk.public_exposure_confirmation_required",
     QT_TRANSLATE_NOOP("VeskAPI", "Please confirm that you want to make this Vesk public.")},
    {"vesk.no_longer_processing", QT_TRANSLATE_NOOP("VeskAPI", "This Vesk is no longer processing.")},
    {"vesk.already_reprocessing",
     QT_TRANSLATE_NOOP("VeskAPI", "This Vesk is already being processed again.")},
    {"vesk.finished_processing", QT_TRANSLATE_NOOP("VeskAPI", "This Vesk has already finished processing.")},
    {"vesk.in_public_list",
     QT_TRANSLATE_NOOP("VeskAPI", "This Vesk is in a public list. Remove it from that list first.")},
    {"vesk.unlink_child_blocked", QT_TRANSLATE_NOOP("VeskAPI", "This Vesk can't be unlinked right now.")},
    {"media.image_not_found", QT_TRANSLATE_NOOP("VeskAPI", "That image couldn't be found.")},
    {"media.image_save_failed",
     QT_TRANSLATE_NOOP("VeskAPI", "Vesk couldn't save that image. Please try again.")},
    {"media.image_upload_failed",
     QT_TRANSLATE_NOOP("VeskAPI", "Vesk couldn't upload that image. Please try again.")},
    {"media.image_metadata_unreadable",
     QT_TRANSLATE_NOOP("VeskAPI", "Vesk couldn't read the details of that image. Please try another one.")},
    {"media.image_upload_incomplete", QT_TRANSLATE_NOOP("VeskAPI", "That image didn't finish uploading.")},
    {"media.image_upload_incomplete_retry",
     QT_TRANSLATE_NOOP("VeskAPI", "That image didn't finish uploading. Please try again.")},
    {"media.image_attach_failed",
     QT_TRANSLATE_NOOP("VeskAPI", "Vesk couldn't add that image to the Vesk. Please try again.")},
    {"media.item_not_found_on_vesk", QT_TRANSLATE_NOOP("VeskAPI", "That image isn't on this Vesk anymore.")},
    {"media.last_image_required",
     QT_TRANSLATE_NOOP("VeskAPI", "A Vesk needs at least one image. Add another before removing this one.")},
    {"media.primary_selection_required", QT_TRANSLATE_NOOP("VeskAPI", "Please choose a main image.")},
    {"media.removal_selection_required", QT_TRANSLATE_NOOP("VeskAPI", "Please select the images to remove.")},
    {"media.app_update_required", QT_TRANSLATE_NOOP("VeskAPI", "Please update Vesk to add these images.")},
    {"media.preview_upload_failed",
     QT_TRANSLATE_NOOP("VeskAPI", "Vesk couldn't upload the preview. Please try again.")},
    {"media.preview_image_upload_failed",
     QT_TRANSLATE_NOOP("VeskAPI", "Vesk couldn't upload the preview image. Please try again.")},
    {"media.preview_image_too_large",
     QT_TRANSLATE_NOOP("VeskAPI", "The preview image is too large. Please choose a smaller one.")},
    {"upload.unreadable", QT_TRANSLATE_NOOP("VeskAPI", "Vesk couldn't read that upload. Please try again.")},
    {"upload.shared_content_unreadable",
     QT_TRANSLATE_NOOP("VeskAPI", "Vesk couldn't read what you shared. Please try again.")},
    {"upload.link_missing", QT_TRANSLATE_NOOP("VeskAPI", "Please add a link to save.")},
    {"upload.file_missing", QT_TRANSLATE_NOOP("VeskAPI", "Please choose a file to upload.")},
    {"upload.empty", QT_TRANSLATE_NOOP("VeskAPI", "There's nothing to upload.")},
    {"upload.file_too_large", QT_TRANSLATE_NOOP("VeskAPI", "That file is too large to upload (max 12 MB).")},
    {"upload.image_type_unsupported",
     QT_TRANSLATE_NOOP("VeskAPI",
                       "Vesk can't upload this kind of image. Please try a JPEG, PNG, or HEIC image.")},
    {"upload.failed", QT_TRANSLATE_NOOP("VeskAPI", "The upload failed. Please try again.")},
    {"list.not_found", QT_TRANSLATE_NOOP("VeskAPI", "That list couldn't be found.")},
    {"list.manage_forbidden", QT_TRANSLATE_NOOP("VeskAPI", "You don't have permission to manage this list.")},
    {"list.read_only_share", QT_TRANSLATE_NOOP("VeskAPI", "This list was shared with you as view only.")},
    {"list.completion_unsupported",
     QT_TRANSLATE_NOOP("VeskAPI", "Items in this list can't be marked as done.")},
    {"list.title_required", QT_TRANSLATE_NOOP("VeskAPI", "Please add a title to this list.")},
    {"list.date_format_invalid",
     QT_TRANSLATE_NOOP("VeskAPI", "Please use a valid date in YYYY-MM-DD format.")},
    {"list.date_not_real",
     QT_TRANSLATE_NOOP("VeskAPI", "That date doesn't exist. Please check it and try again.")},
    {"list.date_range_invalid", QT_TRANSLATE_NOOP("VeskAPI", "The end date must come after the start date.")},
    {"list.public_link_failed",
     QT_TRANSLATE_NOOP("VeskAPI", "Vesk couldn't create a public link for this list. Please try again.")},
    {"list.selection_required", QT_TRANSLATE_NOOP("VeskAPI", "Please select at least one list.")},
    {"list.owner_cannot_leave", QT_TRANSLATE_NOOP("VeskAPI", "You own this list, so you can't leave it.")},
    {"list.owner_cannot_join", QT_TRANSLATE_NOOP("VeskAPI", "You already own this list.")},
    {"list.owner_cannot_be_removed",
     QT_TRANSLATE_NOOP("VeskAPI", "The owner of a list can't be removed from it.")},
    {"list.collaborator_not_found",
     QT_TRANSLATE_NOOP("VeskAPI", "That person isn't a collaborator on this list.")},
    {"list.todo_cannot_become_public", QT_TRANSLATE_NOOP("VeskAPI", "A to-do list can't become public.")},
    {"list.todo_cannot_be_made_public", QT_TRANSLATE_NOOP("VeskAPI", "To-do lists can't be made public.")},
    {"list.public_requires_public_vesks",
     QT_TRANSLATE_NOOP("VeskAPI", "A public list can only hold public Vesks.")},
    {"list.request_key_invalid",
     QT_TRANSLATE_NOOP(
         "VeskAPI", "The list request key must be between 1 and 128 characters with no surrounding spaces.")},
    {"list.link_invalid", QT_TRANSLATE_NOOP("VeskAPI", "That list link isn't valid.")},
    {"list.link_unavailable", QT_TRANSLATE_NOOP("VeskAPI", "That list link isn't available anymore.")},
    {"list.link_create_failed",
     QT_TRANSLATE_NOOP("VeskAPI", "Vesk couldn't create a link for this list. Please try again.")},
    {"list.load_failed", QT_TRANSLATE_NOOP("VeskAPI", "Vesk couldn't load this list. Please try again.")},
    {"list.description_required", QT_TRANSLATE_NOOP("VeskAPI", "Please add a description to this list.")},
    {"join_link.invalid", QT_TRANSLATE_NOOP("VeskAPI", "That invite link isn't valid.")},
    {"join_link.unavailable", QT_TRANSLATE_NOOP("VeskAPI", "That invite link isn't available anymore.")},
    {"join_link.not_found", QT_TRANSLATE_NOOP("VeskAPI", "That invite link couldn't be found.")},
    {"join_link.view_only", QT_TRANSLATE_NOOP("VeskAPI", "That invite link is view only.")},
    {"join_link.expiration_must_be_future",
     QT_TRANSLATE_NOOP("VeskAPI", "The link's expiration must be in the future.")},
    {"share_link.invalid", QT_TRANSLATE_NOOP("VeskAPI", "That share link isn't valid.")},
    {"share_link.unavailable", QT_TRANSLATE_NOOP("VeskAPI", "That share link isn't available anymore.")},
    {"share_link.create_failed",
     QT_TRANSLATE_NOOP("VeskAPI", "Vesk couldn't create a share link. Please try again.")},
    {"share_link.create_failed_now",
     QT_TRANSLATE_NOOP("VeskAPI",
                       "Vesk couldn't create a share link right now. Please try again in a moment.")},
    {"share_link.pending_save_failed",
     QT_TRANSLATE_NOOP("VeskAPI", "Vesk couldn't save this shared Vesk. Please try again.")},
    {"share_link.download_click_failed",
     QT_TRANSLATE_NOOP("VeskAPI", "Vesk couldn't open the download link. Please try again.")},
    {"share_link.app_open_failed",
     QT_TRANSLATE_NOOP("VeskAPI", "Vesk couldn't open this link in the app. Please try again.")},
    {"instagram_link.unavailable",
     QT_TRANSLATE_NOOP("VeskAPI", "Instagram linking isn't available right now. Please try again later.")},
    {"instagram_link.expired",
     QT_TRANSLATE_NOOP("VeskAPI",
                       "This link expired. Send \"connect\" to @vesk on Instagram for a new one.")},
    {"instagram_link.used",
     QT_TRANSLATE_NOOP("VeskAPI",
                       "This link was already used. Send \"connect\" to @vesk on Instagram for a new one.")},
    {"instagram_link.not_found",
     QT_TRANSLATE_NOOP("VeskAPI",
                       "This link isn't valid. Send \"connect\" to @vesk on Instagram for a new one.")},
    {"draft_list.not_found", QT_TRANSLATE_NOOP("VeskAPI", "That suggested list couldn't be found.")},
    {"draft_list.accept_forbidden", QT_TRANSLATE_NOOP("VeskAPI", "You can't accept this suggested list.")},
    {"draft_list.dismiss_forbidden", QT_TRANSLATE_NOOP("VeskAPI", "You can't dismiss this suggested list.")},
    {"draft_list.view_forbidden", QT_TRANSLATE_NOOP("VeskAPI", "You can't view this suggested list.")},
    {"draft_list.already_resolved", QT_TRANSLATE_NOOP("VeskAPI", "This suggested list was already handled.")},
    {"draft_list.vesks_not_in_draft",
     QT_TRANSLATE_NOOP("VeskAPI", "Some of these Vesks aren't in this suggested list.")},
    {"draft_list.vesk_selection_required",
     QT_TRANSLATE_NOOP("VeskAPI", "Please select at least one Vesk from this suggested list.")},
    {"suggestion.not_found", QT_TRANSLATE_NOOP("VeskAPI", "That suggestion couldn't be found.")},
    {"suggestion.already_resolved", QT_TRANSLATE_NOOP("VeskAPI", "This suggestion was already handled.")},
    {"suggestion.no_target_list", QT_TRANSLATE_NOOP("VeskAPI", "This suggestion has no list to add to.")},
    {"suggestion.manage_forbidden", QT_TRANSLATE_NOOP("VeskAPI", "You can't manage this suggestion.")},
    {"event.not_found", QT_TRANSLATE_NOOP("VeskAPI", "That event couldn't be found.")},
    {"event.date_required", QT_TRANSLATE_NOOP("VeskAPI", "Please add a date for this event.")},
    {"event.time_zone_invalid", QT_TRANSLATE_NOOP("VeskAPI", "That time zone isn't valid.")},
    {"event.date_unreadable",
     QT_TRANSLATE_NOOP("VeskAPI", "Vesk couldn't read the event date. Please check it and try again.")},
    {"event.end_date_unreadable",
     QT_TRANSLATE_NOOP("VeskAPI", "Vesk couldn't read the event's end date. Please check it and try again.")},
    {"wrapped.year_unsupported", QT_TRANSLATE_NOOP("VeskAPI", "Your recap isn't available for that year.")},
    {"wrapped.time_zone_invalid", QT_TRANSLATE_NOOP("VeskAPI", "That time zone isn't valid.")},
    {"reminder.not_found", QT_TRANSLATE_NOOP("VeskAPI", "That reminder couldn't be found.")},
    {"reminder.event_not_remindable", QT_TRANSLATE_NOOP("VeskAPI", "Reminders can't be set for this event.")},
    {"reminder.event_already_started", QT_TRANSLATE_NOOP("VeskAPI", "This event has already started.")},
    {"reminder.time_zone_unknown",
     QT_TRANSLATE_NOOP("VeskAPI", "Vesk doesn't know the time zone of this event.")},
    {"reminder.time_must_be_future",
     QT_TRANSLATE_NOOP("VeskAPI", "Please choose a reminder time in the future.")},
    {"reminder.time_must_precede_event",
     QT_TRANSLATE_NOOP("VeskAPI", "The reminder must come before the event.")},
    {"reminder.offset_required", QT_TRANSLATE_NOOP("VeskAPI", "Please choose when to be reminded.")},
    {"reminder.time_already_passed", QT_TRANSLATE_NOOP("VeskAPI", "That reminder time has already passed.")},
    {"reminder.minimum_lead",
     QT_TRANSLATE_NOOP("VeskAPI", "Reminders must be at least 15 minutes before the event.")},
    {"reminder.automatic_cannot_be_removed",
     QT_TRANSLATE_NOOP("VeskAPI", "Automatic reminders can't be removed.")},
    {"reminder.text_required", QT_TRANSLATE_NOOP("VeskAPI", "Please add text to this reminder.")},
    {"chat.not_found", QT_TRANSLATE_NOOP("VeskAPI", "That conversation couldn't be found.")},
    {"chat.message_required", QT_TRANSLATE_NOOP("VeskAPI", "Please type a message.")},
    {"job.not_found", QT_TRANSLATE_NOOP("VeskAPI", "That job couldn't be found.")},
    {"feedback.note_required", QT_TRANSLATE_NOOP("VeskAPI", "Please add a note to your feedback.")},
    {"feedback.too_long",
     QT_TRANSLATE_NOOP("VeskAPI", "Your feedback is too long. Please shorten it and try again.")},
    {"structured_content.too_many_sections",
     QT_TRANSLATE_NOOP("VeskAPI", "Use no more than 20 structured content sections.")},
    {"structured_content.section_count_invalid",
     QT_TRANSLATE_NOOP("VeskAPI", "Add between 1 and 20 structured content sections.")},
    {"structured_content.section_title_invalid",
     QT_TRANSLATE_NOOP("VeskAPI", "Each content section needs a trimmed title under 200 characters.")},
    {"structured_content.text_body_invalid",
     QT_TRANSLATE_NOOP("VeskAPI", "Each text section needs a body under 20,000 characters.")},
    {"structured_content.section_items_invalid",
     QT_TRANSLATE_NOOP("VeskAPI", "Each list, grid, or tag section needs between 1 and 100 items.")},
    {"structured_content.values_invalid",
     QT_TRANSLATE_NOOP("VeskAPI", "Content values must be non-empty and under 20,000 characters.")},
    {"structured_content.too_many_links", QT_TRANSLATE_NOOP("VeskAPI", "Add no more than 20 links.")},
    {"structured_content.link_invalid", QT_TRANSLATE_NOOP("VeskAPI", "One of the links isn't valid.")},
    {"structured_content.location_invalid",
     QT_TRANSLATE_NOOP("VeskAPI", "One of the locations isn't valid.")},
    {"structured_content.image_url_invalid",
     QT_TRANSLATE_NOOP("VeskAPI", "One of the image URLs isn't valid.")},
    {"search.unavailable",
     QT_TRANSLATE_NOOP("VeskAPI", "Search isn't available right now. Please try again.")},
    {"search.images_unavailable",
     QT_TRANSLATE_NOOP("VeskAPI", "Image search isn't available right now. Please try again.")},
    {"search.filter_invalid", QT_TRANSLATE_NOOP("VeskAPI", "That search filter isn't valid.")},
    {"map.locations_unavailable",
     QT_TRANSLATE_NOOP("VeskAPI", "Map locations aren't available right now. Please try again.")},
    {"onboarding.interest_required", QT_TRANSLATE_NOOP("VeskAPI", "Please choose at least one interest.")},
    {"onboarding.suggestions_unavailable",
     QT_TRANSLATE_NOOP("VeskAPI", "Suggestions aren't available right now. Please try again.")},
    {"generate.job_in_progress",
     QT_TRANSLATE_NOOP("VeskAPI", "Vesk is already working on this. Please wait until it finishes.")},
    {"generate.prompt_required", QT_TRANSLATE_NOOP("VeskAPI", "Please describe what you'd like.")},
    {"generate.discovery_failed",
     QT_TRANSLATE_NOOP("VeskAPI", "Vesk couldn't find anything for that. Please try again.")},
    {"import.google_maps_unreadable",
     QT_TRANSLATE_NOOP("VeskAPI",
                       "Vesk couldn't read that Google Maps list. Please check the link and try again.")},
    {"analytics.event_failed", QT_TRANSLATE_NOOP("VeskAPI", "Vesk couldn't record that event.")},
    {"webhook.not_configured", QT_TRANSLATE_NOOP("VeskAPI", "This webhook isn't set up.")},
    {"webhook.payload_invalid", QT_TRANSLATE_NOOP("VeskAPI", "The webhook's data isn't valid.")},
    {"dev_auth.not_found", QT_TRANSLATE_NOOP("VeskAPI", "That development sign-in couldn't be found.")},
    {"dev_auth.identifier_required", QT_TRANSLATE_NOOP("VeskAPI", "Please enter an identifier.")},
    {"dev_auth.user_not_found", QT_TRANSLATE_NOOP("VeskAPI", "That user couldn't be found.")},
    {"admin.ranked_text_required", QT_TRANSLATE_NOOP("VeskAPI", "Please paste some text.")},
    {"admin.ranked_text_too_long",
     QT_TRANSLATE_NOOP("VeskAPI", "Pasted text is too long. Keep it under 100,000 characters.")},
    {"admin.ranked_resolution_failed",
     QT_TRANSLATE_NOOP("VeskAPI", "Vesk couldn't match the pasted items. Please try again.")},
    {"admin.ranked_no_items", QT_TRANSLATE_NOOP("VeskAPI", "No items were found in the pasted text.")},
    {"admin.list_description_failed",
     QT_TRANSLATE_NOOP("VeskAPI", "Vesk couldn't write a description for this list. Please try again.")},
    {"admin.google_maps_import_failed",
     QT_TRANSLATE_NOOP("VeskAPI", "The Google Maps import failed. Please try again.")},
    {"admin.r2_upload_required", QT_TRANSLATE_NOOP("VeskAPI", "Please upload the image first.")},
    {"admin.image_content_type_mismatch",
     QT_TRANSLATE_NOOP("VeskAPI", "The image's file type doesn't match its contents.")},
    {"admin.vesks_must_be_admin_owned",
     QT_TRANSLATE_NOOP("VeskAPI", "These Vesks must belong to an admin account.")},
    {"admin.image_add_failed",
     QT_TRANSLATE_NOOP("VeskAPI", "Vesk couldn't add that image. Please try again.")},
    {"admin.user_not_found", QT_TRANSLATE_NOOP("VeskAPI", "That user couldn't be found.")},
    {"admin.review_not_found", QT_TRANSLATE_NOOP("VeskAPI", "That review couldn't be found.")},
    {"admin.review_jobs_unfinished", QT_TRANSLATE_NOOP("VeskAPI", "Some review jobs haven't finished yet.")},
    {"admin.review_explanation_required",
     QT_TRANSLATE_NOOP("VeskAPI", "Please add an explanation for this review.")},
}};

static_assert(static_cast<size_t>(PublicErrorPlainCode::adminReviewExplanationRequired) + 1 ==
              entries.size());

constexpr qsizetype indexOf(PublicErrorPlainCode code) {
    return static_cast<qsizetype>(code);
}

const QHash<QString, PublicErrorPlainCode>& codesByRawValue() {
    static const QHash<QString, PublicErrorPlainCode> table = [] {
        QHash<QString, PublicErrorPlainCode> codes;
        for (qsizetype i = 0; i < qsizetype(entries.size()); ++i) {
            codes.insert(QString::fromLatin1(entries[size_t(i)].code), static_cast<PublicErrorPlainCode>(i));
        }
        return codes;
    }();
    return table;
}

} // namespace

QString rawValue(PublicErrorPlainCode code) {
    return QString::fromLatin1(entries[size_t(indexOf(code))].code);
}

template <> std::optional<PublicErrorPlainCode> fromRawValue<PublicErrorPlainCode>(const QString& raw) {
    const auto& codes = codesByRawValue();
    const auto found = codes.constFind(raw);
    if (found == codes.cend()) {
        return std::nullopt;
    }
    return *found;
}

const QList<PublicErrorPlainCode>& PublicErrorPlainCodes::allCases() {
    static const QList<PublicErrorPlainCode> cases = [] {
        QList<PublicErrorPlainCode> all;
        for (qsizetype i = 0; i < qsizetype(entries.size()); ++i) {
            all.append(static_cast<PublicErrorPlainCode>(i));
        }
        return all;
    }();
    return cases;
}

QString localizedMessage(PublicErrorPlainCode code) {
    const char* sentence = entries[size_t(indexOf(code))].sentence;
    if (code == PublicErrorPlainCode::authExtensionHandoffExpired) {
        // The product's web site is a setting of the build, so it goes in after the lookup.
        return VeskAPILocalization::format(sentence, VeskConstants::universalLinkHost());
    }
    return VeskAPILocalization::text(sentence);
}

} // namespace vesk
