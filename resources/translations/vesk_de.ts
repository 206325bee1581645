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
</context>
</TS>
