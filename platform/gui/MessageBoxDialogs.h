#pragma once
// The desktop's standard message boxes behind the dialogs service.

#include "Dialogs.h"

namespace dialogs {

class MessageBoxBackend final : public Backend {
public:
    void error(const QString &text) override;
    void info(const QString &text) override;
    bool askYesNo(const QString &text) override;
};

} // namespace dialogs
