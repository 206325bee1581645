#!/usr/bin/env python3
"""Writes the program's image assets (resources/images/<name>.png): plain, neutral artwork,
one rounded tile per name, its colour and mark taken from the name. Run again after adding a
name; existing files are rewritten."""

import hashlib
import pathlib
import struct
import zlib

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

SIZE = 128
# The founders' pictures stand upright, as the photos they stand in for do: three of them fit beside
# the thanks note.
SIZES = {name: (96, 128) for name in NAMES if name.startswith("review-appeal-founder-")}


def colour(name: str) -> tuple:
    digest = hashlib.sha256(name.encode()).digest()
    # Mid-tone colours only, so the lighter mark on them stays visible.
    return tuple(60 + b % 140 for b in digest[:3])


def pixel(name: str, x: int, y: int, width: int = SIZE, height: int = SIZE) -> tuple:
    """A rounded tile in the name's colour with a lighter mark: a disc, a ring or a diamond."""
    r, g, b = colour(name)
    radius, inset = 26, 4
    lo, right, bottom = inset, width - 1 - inset, height - 1 - inset
    cx = min(max(x, lo + radius), right - radius)
    cy = min(max(y, lo + radius), bottom - radius)
    if x < lo or x > right or y < lo or y > bottom or (x - cx) ** 2 + (y - cy) ** 2 > radius ** 2:
        return (0, 0, 0, 0)
    shape = hashlib.sha256(name.encode()).digest()[3] % 3
    dx, dy = x - width / 2, y - height / 2
    d2 = dx * dx + dy * dy
    mark = (shape == 0 and d2 < 30 ** 2) or (shape == 1 and 22 ** 2 < d2 < 34 ** 2) or (
        shape == 2 and abs(dx) + abs(dy) < 36)
    if mark:
        return (min(255, r + 90), min(255, g + 90), min(255, b + 90), 255)
    return (r, g, b, 255)


def png(name: str) -> bytes:
    width, height = SIZES.get(name, (SIZE, SIZE))
    rows = b"".join(b"\x00" + bytes(c for x in range(width) for c in pixel(name, x, y, width, height))
                    for y in range(height))

    def chunk(kind: bytes, data: bytes) -> bytes:
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


def main() -> None:
    folder = pathlib.Path(__file__).resolve().parent.parent / "resources" / "images"
    folder.mkdir(parents=True, exist_ok=True)
    for stale in folder.glob("*.svg"):
        stale.unlink()
    for name in NAMES:
        (folder / f"{name}.png").write_bytes(png(name))


if __name__ == "__main__":
    main()
