<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>VeskAPI</name>
    <message>
        <source>Invalid server response.</source>
        <translation>Ungültige Antwort des Servers.</translation>
    </message>
    <message>
        <source>Server error (%lld).</source>
        <translation>Serverfehler (%lld).</translation>
    </message>
    <message>
        <source>Your session expired. Please sign in again.</source>
        <translation>Deine Sitzung ist abgelaufen. Bitte melde dich erneut an.</translation>
    </message>
    <message>
        <source>Restaurant</source>
        <translation>Restaurant</translation>
    </message>
    <message>
        <source>People</source>
        <translation>Personen</translation>
    </message>
    <message>
        <source>TV Show</source>
        <translation>Serie</translation>
    </message>
    <message>
        <source>Recipe</source>
        <translation>Rezept</translation>
    </message>
    <message>
        <source>Recipes</source>
        <translation>Rezepte</translation>
    </message>
    <message>
        <source>Share a TikTok video to Vesk</source>
        <translation>Ein TikTok-Video in Vesk teilen</translation>
    </message>
    <message>
        <source>Auth failed (%lld): %@</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid authentication response.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No session returned. Try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keychain error: %d</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No image data was provided.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The screenshot could not be decoded.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The screenshot could not be encoded.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Photo library access was not granted.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The screenshot could not be saved.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign in to Vesk before saving this screenshot.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vesk couldn&apos;t save this screenshot right now.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Something went wrong. Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You don&apos;t have permission to do that.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That item couldn&apos;t be found.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This changed while you were working on it. Please refresh and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vesk is temporarily unavailable. Please try again in a moment.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You&apos;re doing that too often. Please wait a moment and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vesk couldn&apos;t read that request. Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vesk is having trouble right now. Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server error.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unauthorized.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please sign in to Vesk to continue.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please sign in to Vesk again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your Vesk account is being deleted.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type DELETE in all caps to permanently delete your Vesk account.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The demo account isn&apos;t available right now. Please try again later.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The demo session ended. Please sign in again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Those demo sign-in details aren&apos;t valid.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vesk couldn&apos;t sign you in. Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vesk couldn&apos;t sign you in with Google. Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign in isn&apos;t available right now. Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Google sign-in isn&apos;t available right now. Please try again later.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vesk couldn&apos;t sign you in with Apple in the extension. Please open Vesk and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please update Vesk to sign in.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Signing up on the web isn&apos;t available. Please sign up in the Vesk app.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This email is used with Sign in with Apple. Please sign in with Apple instead.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This email is used with Google sign-in. Please sign in with Google instead.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This Google account is already linked to another Vesk account.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This Apple account is already linked to another Vesk account.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vesk couldn&apos;t sign you out. Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That sign-in link expired. Open %@ again to sign in to Vesk for Chrome.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That sign-in link isn&apos;t available. Please sign in to Vesk for Chrome again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That Vesk couldn&apos;t be found.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That Vesk isn&apos;t available.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That Vesk link isn&apos;t valid.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vesk couldn&apos;t load this Vesk. Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vesk couldn&apos;t save this Vesk. Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That Vesk isn&apos;t in this list.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please add a title to this Vesk.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep the Vesk title under 300 characters.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep the Vesk summary under 5,000 characters.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The Vesk request key must be between 1 and 128 characters with no surrounding spaces.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add between 1 and 10 image URLs.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>These details don&apos;t match this kind of Vesk.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add no more than 20 dates.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please choose a main image for this Vesk.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The selected image isn&apos;t available anymore. Please choose another one.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That image was selected more than once.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The selected image belongs to another Vesk.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please make a change before saving.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This Vesk changed before your edit was saved. Please review it and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This Vesk changed before it could be renamed. Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The event details don&apos;t line up with this Vesk. Please check them and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please select at least one Vesk.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That&apos;s too many Vesks to delete at once. Select fewer and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That&apos;s too many Vesks at once. Select fewer and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This Vesk has too many photos and videos. Remove some and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That note is too long. Please shorten it and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please confirm that you want to make this Vesk public.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This Vesk is no longer processing.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This Vesk is already being processed again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This Vesk has already finished processing.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This Vesk is in a public list. Remove it from that list first.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This Vesk can&apos;t be unlinked right now.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That image couldn&apos;t be found.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vesk couldn&apos;t save that image. Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vesk couldn&apos;t upload that image. Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vesk couldn&apos;t read the details of that image. Please try another one.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That image didn&apos;t finish uploading.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That image didn&apos;t finish uploading. Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vesk couldn&apos;t add that image to the Vesk. Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That image isn&apos;t on this Vesk anymore.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A Vesk needs at least one image. Add another before removing this one.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please choose a main image.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please select the images to remove.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please update Vesk to add these images.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vesk couldn&apos;t upload the preview. Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vesk couldn&apos;t upload the preview image. Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The preview image is too large. Please choose a smaller one.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vesk couldn&apos;t read that upload. Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vesk couldn&apos;t read what you shared. Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please add a link to save.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please choose a file to upload.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There&apos;s nothing to upload.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That file is too large to upload (max 12 MB).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vesk can&apos;t upload this kind of image. Please try a JPEG, PNG, or HEIC image.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The upload failed. Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That list couldn&apos;t be found.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You don&apos;t have permission to manage this list.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This list was shared with you as view only.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Items in this list can&apos;t be marked as done.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please add a title to this list.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please use a valid date in YYYY-MM-DD format.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That date doesn&apos;t exist. Please check it and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The end date must come after the start date.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vesk couldn&apos;t create a public link for this list. Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please select at least one list.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You own this list, so you can&apos;t leave it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You already own this list.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The owner of a list can&apos;t be removed from it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That person isn&apos;t a collaborator on this list.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A to-do list can&apos;t become public.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>To-do lists can&apos;t be made public.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A public list can only hold public Vesks.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The list request key must be between 1 and 128 characters with no surrounding spaces.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That list link isn&apos;t valid.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That list link isn&apos;t available anymore.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vesk couldn&apos;t create a link for this list. Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vesk couldn&apos;t load this list. Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please add a description to this list.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That invite link isn&apos;t valid.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That invite link isn&apos;t available anymore.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That invite link couldn&apos;t be found.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That invite link is view only.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The link&apos;s expiration must be in the future.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That share link isn&apos;t valid.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That share link isn&apos;t available anymore.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vesk couldn&apos;t create a share link. Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vesk couldn&apos;t create a share link right now. Please try again in a moment.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vesk couldn&apos;t save this shared Vesk. Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vesk couldn&apos;t open the download link. Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vesk couldn&apos;t open this link in the app. Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Instagram linking isn&apos;t available right now. Please try again later.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This link expired. Send &quot;connect&quot; to @vesk on Instagram for a new one.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This link was already used. Send &quot;connect&quot; to @vesk on Instagram for a new one.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This link isn&apos;t valid. Send &quot;connect&quot; to @vesk on Instagram for a new one.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That suggested list couldn&apos;t be found.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You can&apos;t accept this suggested list.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You can&apos;t dismiss this suggested list.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You can&apos;t view this suggested list.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This suggested list was already handled.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Some of these Vesks aren&apos;t in this suggested list.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please select at least one Vesk from this suggested list.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That suggestion couldn&apos;t be found.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This suggestion was already handled.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This suggestion has no list to add to.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You can&apos;t manage this suggestion.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That event couldn&apos;t be found.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please add a date for this event.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That time zone isn&apos;t valid.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vesk couldn&apos;t read the event date. Please check it and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vesk couldn&apos;t read the event&apos;s end date. Please check it and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your recap isn&apos;t available for that year.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That reminder couldn&apos;t be found.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reminders can&apos;t be set for this event.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This event has already started.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vesk doesn&apos;t know the time zone of this event.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please choose a reminder time in the future.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The reminder must come before the event.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please choose when to be reminded.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That reminder time has already passed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reminders must be at least 15 minutes before the event.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Automatic reminders can&apos;t be removed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please add text to this reminder.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That conversation couldn&apos;t be found.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please type a message.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That job couldn&apos;t be found.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please add a note to your feedback.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your feedback is too long. Please shorten it and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use no more than 20 structured content sections.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add between 1 and 20 structured content sections.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Each content section needs a trimmed title under 200 characters.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Each text section needs a body under 20,000 characters.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Each list, grid, or tag section needs between 1 and 100 items.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Content values must be non-empty and under 20,000 characters.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add no more than 20 links.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>One of the links isn&apos;t valid.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>One of the locations isn&apos;t valid.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>One of the image URLs isn&apos;t valid.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search isn&apos;t available right now. Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image search isn&apos;t available right now. Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That search filter isn&apos;t valid.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Map locations aren&apos;t available right now. Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please choose at least one interest.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Suggestions aren&apos;t available right now. Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vesk is already working on this. Please wait until it finishes.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please describe what you&apos;d like.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vesk couldn&apos;t find anything for that. Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vesk couldn&apos;t read that Google Maps list. Please check the link and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vesk couldn&apos;t record that event.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This webhook isn&apos;t set up.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The webhook&apos;s data isn&apos;t valid.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That development sign-in couldn&apos;t be found.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please enter an identifier.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That user couldn&apos;t be found.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please paste some text.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pasted text is too long. Keep it under 100,000 characters.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vesk couldn&apos;t match the pasted items. Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No items were found in the pasted text.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vesk couldn&apos;t write a description for this list. Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The Google Maps import failed. Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please upload the image first.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The image&apos;s file type doesn&apos;t match its contents.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>These Vesks must belong to an admin account.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vesk couldn&apos;t add that image. Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That review couldn&apos;t be found.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Some review jobs haven&apos;t finished yet.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please add an explanation for this review.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This suggested list overlaps with existing list &quot;%@&quot;. Review that concept instead of creating another list.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This suggested list overlaps with suggested list &quot;%@&quot;. Review that concept instead of creating another list.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>List title must be %lld characters or less.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>List description must be %lld characters or less.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You can add up to %lld Vesks at a time. Select fewer Vesks and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A Vesk can have at most %lld events.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete up to %lld Vesks at a time.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bulk resolve is limited to %lld suggestions at a time.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You can have up to %lld reminders for one event.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You can have up to %lld reminders for one Vesk.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>These URLs are not valid http(s) URLs: %@</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You&apos;re offline. Check your connection and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The request timed out. Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network error. Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t save to Vesk</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vesk couldn&apos;t connect. Check your connection and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This is taking longer than expected. Try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This item can&apos;t be saved</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vesk can save screenshots, photos, links, and share text.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vesk couldn&apos;t save this right now. Try again in a moment.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign in to continue</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign in to Vesk, then try saving this screenshot again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This screenshot couldn&apos;t be saved</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vesk couldn&apos;t read this screenshot. Try again with a different image.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vesk couldn&apos;t save this screenshot right now. Try again in a moment.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%@ It was still saved to Photos.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign In</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not Saved to Vesk</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign in to Vesk, then try saving this again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Vesk and sign in, then try saving this again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign in to Vesk before saving new Vesks.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Done</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not now</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restaurants</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Brand</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Brands</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Band</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bands</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Person</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Product</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Products</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Receipt</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Receipts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clothing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>DIY Project</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>DIY Projects</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Gardening</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Workout</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Workouts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Message</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Messages</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Place</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Places</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Article</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Articles</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Self Improvement</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Art</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Event</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Events</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>News Event</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>News Events</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Book</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Books</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Podcast</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Podcasts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Movie</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Movies</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TV Shows</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Album</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Albums</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Playlist</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Playlists</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Song</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Songs</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Board Game</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Board Games</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Video Game</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Video Games</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Other</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set up Share to Vesk on iPhone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Share an Instagram Reel or post to Vesk</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Share a Facebook Reel or post to Vesk</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%lld tracks</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid share URL.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You need to sign in before uploading.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Artist</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unset Cache</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Off</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>On</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Vesk and log in before uploading screenshots.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>VeskMac</name>
    <message>
        <source>Shopping</source>
        <translation>Einkaufen</translation>
    </message>
    <message>
        <source>Wishlist</source>
        <translation>Wunschliste</translation>
    </message>
    <message>
        <source>Tofu recipe</source>
        <translation>Tofu-Rezept</translation>
    </message>
    <message>
        <source>Not available</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vesk Support Request</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>

User ID: %@
Email: %@</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Travel in the Philippines</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Athlete bowl recipe</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Travel in Chongqing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fashion bags</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Crunch workout</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Travel at the Alhambra</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cocktail and ramen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Products, sales, wishlists</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restaurants</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Menus, reservations, spots to try</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recipes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dishes, meal ideas, ingredients</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Self Work</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Habits, mindset, practical guidance</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Media</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Movies, shows, music, social posts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Places</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Museums, parks, hikes, bars</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Workouts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Routines, form, diet plans</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>DIY</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Projects, how-tos, supplies</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Events</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Concerts, flights, festivals, parties</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Articles</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>News, blogs, guides, newsletters</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Products and ideas you may want to buy later.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Gift Ideas</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Things that could make good gifts for other people.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Products to Compare</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Options you want to revisit before deciding.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restaurants to Try</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Places you want to remember for a future meal.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Date Night Spots</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restaurants and bars worth saving for later.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Brunch Ideas</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cafes and daytime spots you want to check out.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Weeknight Dinners</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recipes you want to make on busy nights.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Healthy Recipes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dishes that fit the way you want to eat.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Desserts to Try</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sweet ideas worth saving for later.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Habits to Build</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ideas and routines you want to come back to.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Journal Prompts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Questions and exercises for reflection.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Advice to Remember</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Guidance you want to keep handy.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Watchlist</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Movies, shows, and videos you want to watch.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Books to Read</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Books and essays you want to revisit.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Music to Check Out</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Albums, playlists, and songs you want to save.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Places to Visit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Spots you want to remember for later.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Weekend Ideas</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Parks, museums, and outings you may want to try.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Trip Ideas</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Places that could fit a future trip.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Workouts to Try</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Routines and exercises you want to test.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mobility Work</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stretches and recovery ideas to check off.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fitness Meals</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Meal ideas that support your training.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Projects to Make</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>DIY ideas and how-tos you want to try.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Supplies to Buy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tools and materials to remember later.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Home Ideas</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Decor, repairs, and improvements worth saving.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upcoming Plans</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Events, flights, and reservations you want to track.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Concerts to See</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shows and festivals you may want to attend.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dates to Remember</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Important dates you want to check off.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Articles to Read</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stories and guides you want to come back to.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Research</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Links and notes for topics you are learning about.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>News to Follow</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Updates and explainers you want to track.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
