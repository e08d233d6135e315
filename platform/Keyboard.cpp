/*
 * Takes any layout string, even an empty one, and changes nothing.
 */
#include "Keyboard.h"

void ActivateKeyboardLayout(const QString &layout)
{
    Q_UNUSED(layout);
}
