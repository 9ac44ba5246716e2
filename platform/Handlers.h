// Connects the program's event handlers to their triggers, so that an exception leaving a
// handler is shown in the error box and never crosses Qt's frames.
#pragma once

#include <functional>

class QAbstractButton;
class QAction;

namespace quillmere {

void BindHandler(QAbstractButton* button, const std::function<void()>& handler);
void BindHandler(QAction* action, const std::function<void()>& handler);

}  // namespace quillmere
