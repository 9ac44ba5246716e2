/*
 * Carries the failed-call question to the program's current dialogs and converts text between
 * UTF-16 strings and Qt's.
 */
#include "EngineDialogs.h"

namespace quillmere {

FailedCallPrompt::Answer DialogsFailedCallPrompt::Ask(const std::string& caption,
                                                      const std::string& text) {
  switch (
      CurrentDialogs().FailedCall(QString::fromStdString(caption), QString::fromStdString(text))) {
    case Dialogs::Answer::Yes:
      return Answer::Yes;
    case Dialogs::Answer::No:
      return Answer::No;
    // Leaves the switch for the final return, so an answer outside the three cases also counts as
    // Cancel.
    case Dialogs::Answer::Cancel:
      break;
  }
  return Answer::Cancel;
}

QString FromWide(const WideString& text) {
  return QString::fromStdU16String(text);
}

WideString ToWide(const QString& text) {
  return text.toStdU16String();
}

}  // namespace quillmere
