// What the windows need between the engine and the program's dialogs: the failed-call box as
// the engine wrapper asks it, and the engine's wide text as Qt text.
#pragma once

#include <QString>

#include "Dialogs.h"
#include "OleTypes.h"
#include "THideMyFoldersAx.h"

namespace quillmere {

// Asks the failed-call question through the program's dialogs.
class DialogsFailedCallPrompt : public FailedCallPrompt {
 public:
  Answer Ask(const std::string& caption, const std::string& text) override;
};

// Text conversions between the engine's wide text and Qt.
QString FromWide(const WideString& text);
WideString ToWide(const QString& text);

}  // namespace quillmere
