#!/usr/bin/env python3
"""Writes the program's image assets (resources/images/<name>.svg): plain, neutral artwork,
one rounded tile per name with a colour taken from the name and its initials. Run again after
adding a name; existing files are rewritten."""

import hashlib
import pathlib

NAMES = [
    "amazon-logo", "chrome-logo", "cnn-logo", "edge-logo", "etsy-logo", "facebook-logo", "firefox-logo",
    "fox-news-logo", "google-maps-logo", "google-sign-in-mark", "instagram-logo", "linkedin-logo", "luma-logo",
    "newyorktimes-logo", "partiful-logo", "pinterest-logo", "reddit-logo", "safari-logo", "snapchat-logo",
    "target-logo", "tiktok-logo", "x-logo", "youtube-logo",
    "vesk-dance", "vesk-float", "vesk-stand",
    "vesk-type-book", "vesk-type-bottomless", "vesk-type-carryon", "vesk-type-clutch", "vesk-type-grocery",
    "vesk-type-shopping", "vesk-type-tasting",
    "chicken-nuggets-instagram", "review-appeal-founder-karate", "review-appeal-founder-robot",
    "review-appeal-founder-saber",
    "share-post-diy-journaling", "share-post-diy-roomdecor", "share-post-diy-mushroom-lamp",
    "share-post-media-a24-backrooms", "share-post-media-a24-books", "share-post-media-booklist",
    "share-post-recipe-banh-mi", "share-post-recipe-burger", "share-post-recipe-crepes",
    "share-post-restaurant-caffepanna", "share-post-restaurant-steam", "share-post-restaurant-tacos",
    "share-post-selfwork-emotional", "share-post-selfwork-podcast", "share-post-selfwork-mindset",
    "share-post-shopping-outfit", "share-post-shopping-elf", "share-post-shopping-grwm-miami",
    "share-sheet-vesk-icon", "siri-voice-glyph-mask",
]

TEMPLATE = """<svg xmlns="http://www.w3.org/2000/svg" width="{size}" height="{size}" viewBox="0 0 64 64">
  <rect x="2" y="2" width="60" height="60" rx="14" fill="{fill}"/>
  <text x="32" y="40" font-family="sans-serif" font-size="20" font-weight="bold" fill="#ffffff"
        text-anchor="middle">{initials}</text>
</svg>
"""


def colour(name: str) -> str:
    digest = hashlib.sha256(name.encode()).digest()
    # Mid-tone colours only, so white initials stay readable.
    return "#%02x%02x%02x" % tuple(60 + b % 140 for b in digest[:3])


def initials(name: str) -> str:
    words = [w for w in name.replace("-logo", "").split("-") if w not in ("share", "post", "vesk", "type")]
    return "".join(w[0] for w in words[:2]).upper() or name[0].upper()


def main() -> None:
    folder = pathlib.Path(__file__).resolve().parent.parent / "resources" / "images"
    folder.mkdir(parents=True, exist_ok=True)
    for name in NAMES:
        (folder / f"{name}.svg").write_text(TEMPLATE.format(size=128, fill=colour(name), initials=initials(name)))


if __name__ == "__main__":
    main()
