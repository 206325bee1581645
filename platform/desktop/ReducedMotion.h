#pragma once
// Whether the desktop asks for less motion. VESK_REDUCE_MOTION decides when set ("1", "true"
// or "yes" for less motion, anything else for full motion); otherwise the desktop settings
// portal's "org.gnome.desktop.interface" "enable-animations" (false means less motion), read
// once per process over the session bus; without a portal, full motion.

namespace vesk {

bool desktopPrefersReducedMotion();

} // namespace vesk
