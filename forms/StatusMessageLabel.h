// The status bar section for the program's own messages: it shows the whole message while the
// message fits, and the message elided in the middle, with the whole of it as its tooltip, only
// when the window is too narrow. The whole message is always its accessible description.
#pragma once

#include <QLabel>

namespace quillmere {

class StatusMessageLabel : public QLabel {
  Q_OBJECT

 public:
  explicit StatusMessageLabel(QWidget* parent = nullptr);

  void SetMessage(const QString& message);
  const QString& Message() const { return message_; }
  // A hint shown in place of the message while it is set; an empty hint brings the message back.
  void SetHint(const QString& hint);
  const QString& Hint() const { return hint_; }
  // True while the section shows less than the whole message (or hint).
  bool Elided() const { return text() != Shown(); }

  // Never asks for room: a long message must not make the window wider.
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Fit();
  const QString& Shown() const { return hint_.isEmpty() ? message_ : hint_; }

  QString message_;
  QString hint_;
};

}  // namespace quillmere
