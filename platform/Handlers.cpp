/*
 * Runs each handler through TApplication's Guard when its button or action fires; the connection
 * holds its own copy of the handler and ends with the button or action.
 */
#include "Handlers.h"

#include <QAbstractButton>
#include <QAction>

#include "Application.h"

namespace quillmere {

void BindHandler(QAbstractButton* button, const std::function<void()>& handler) {
  QObject::connect(button, &QAbstractButton::clicked, button,
                   [handler] { TApplication::Instance().Guard(handler); });
}

void BindHandler(QAction* action, const std::function<void()>& handler) {
  QObject::connect(action, &QAction::triggered, action,
                   [handler] { TApplication::Instance().Guard(handler); });
}

}  // namespace quillmere
