#include "StatusMessageLabel.h"

#include <QFontMetrics>
#include <QResizeEvent>

namespace quillmere {

StatusMessageLabel::StatusMessageLabel(QWidget* parent) : QLabel(parent) {
  // Takes whatever width the status bar has left, however long the message.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  setTextFormat(Qt::PlainText);  // a folder's name is never markup
}

void StatusMessageLabel::SetMessage(const QString& message) {
  message_ = message;
  setAccessibleDescription(message_);
  Fit();
}

void StatusMessageLabel::SetHint(const QString& hint) {
  if (hint == hint_) return;
  hint_ = hint;
  Fit();
}

QSize StatusMessageLabel::minimumSizeHint() const {
  return {0, QLabel::minimumSizeHint().height()};
}

void StatusMessageLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  Fit();
}

void StatusMessageLabel::Fit() {
  const QString& whole = Shown();
  const QString shown = fontMetrics().elidedText(whole, Qt::ElideMiddle, contentsRect().width());
  if (shown != text()) setText(shown);
  setToolTip(shown == whole ? QString() : whole);
}

}  // namespace quillmere
