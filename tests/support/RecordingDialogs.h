// Stands in for the program's modal boxes in tests: records what they would show and gives
// the answers a test set beforehand.
#pragma once

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>

#include "Dialogs.h"

namespace quillmere {

class RecordingDialogs : public Dialogs {
 public:
  // An answer given beforehand, as the box's own or as the engine wrapper's answer type: both
  // list Yes, No and Cancel in that order.
  struct ScriptedAnswer {
    template <class AnyAnswer>
    ScriptedAnswer(AnyAnswer answer)  // NOLINT: converts on purpose
        : value(static_cast<Answer>(static_cast<int>(answer))) {}
    Answer value;
  };

  RecordingDialogs() { SetDialogs(this); }
  ~RecordingDialogs() override { SetDialogs(nullptr); }

  void Message(const QString& text) override {
    messages.append(text);
    if (onMessage) onMessage(text);
  }
  void Error(const QString& text) override { errors.append(text); }
  void Warning(const QString& text) override { warnings.append(text); }
  bool AskYesNo(const QString& text) override {
    questions.append(text);
    if (questionAnswers.empty()) return false;  // as the box's default, No
    const bool yes = questionAnswers.front();
    questionAnswers.pop_front();
    return yes;
  }
  // Recorded with the questions; answered from busyAnswers, else from questionAnswers (Yes as
  // Hide All, No as the box's default, Cancel).
  BusyAnswer AskHideBusy(const QString& text) override {
    questions.append(text);
    if (!busyAnswers.empty()) {
      const BusyAnswer answer = busyAnswers.front();
      busyAnswers.pop_front();
      return answer;
    }
    if (questionAnswers.empty()) return BusyAnswer::Cancel;
    const bool yes = questionAnswers.front();
    questionAnswers.pop_front();
    return yes ? BusyAnswer::HideAll : BusyAnswer::Cancel;
  }
  Answer FailedCall(const QString& caption, const QString& text) override {
    failedCalls.append(caption + text);
    if (failedCallAnswers.empty()) return Answer::No;
    auto answer = failedCallAnswers.front();
    failedCallAnswers.pop_front();
    return answer.value;
  }
  bool ChooseFolder(const QString& text, QString& folder) override {
    chooserTexts.append(text);
    if (!nextFolder) return false;
    folder = *nextFolder;
    return true;
  }
  bool ShellOpen(const QString& target) override {
    opened.append(target);
    return shellOpenWorks;
  }

  QStringList messages;
  QStringList errors;
  QStringList warnings;
  QStringList questions;
  QStringList failedCalls;
  QStringList chooserTexts;
  QStringList opened;
  std::deque<ScriptedAnswer> failedCallAnswers;
  std::deque<bool> questionAnswers;  // true: Yes
  std::deque<BusyAnswer> busyAnswers;
  bool shellOpenWorks = true;                     // false: the desktop has no program for it
  std::optional<QString> nextFolder;              // nullopt: the user cancels
  std::function<void(const QString&)> onMessage;  // runs inside the "modal" message
};

}  // namespace quillmere
