#pragma once
// Keyboard layouts. The programs ask for the US layout before a login is typed; the desktops
// they run on here have no per-program layouts to switch, so the request does nothing.

#include <QString>

// `layout` is a layout identifier such as "00000409" (US English).
void ActivateKeyboardLayout(const QString &layout);
