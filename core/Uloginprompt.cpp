/*
 * Keeps one pointer for the whole program; null means no prompt is installed.
 */
#include "Uloginprompt.h"

static TLoginPrompt *activePrompt = nullptr;

TLoginPrompt *InstallLoginPrompt(TLoginPrompt *prompt)
{
    TLoginPrompt *before = activePrompt;
    activePrompt = prompt;
    return before;
}

TLoginPrompt *ActiveLoginPrompt() { return activePrompt; }
