// What the two password windows share: their look, the configuration file they work on,
// Escape doing nothing, and where they first open.
#pragma once

#include <QDialog>

#include "ComponentBuild.h"
#include "ConfigLocation.h"

class QKeyEvent;
class QShowEvent;

namespace quillmere {

// The longest password either password window takes. One value for both, so that every
// password that can be set can also be typed at the prompt.
inline constexpr int PasswordMaxLength = 100;

class PasswordWindow : public QDialog {
  Q_OBJECT

 public:
  using Build = ComponentBuild;

  // A fixed client area, a title bar without any border buttons, the small dialog font.
  PasswordWindow(const QString& caption, int clientWidth, int clientHeight);

  // Makes the components if they are not made yet.
  void EnsureBuilt();

  void setVisible(bool visible) override;

  // The configuration file that keeps the password code.
  void SetConfig(const ConfigLocation& config) { config_ = config; }
  const ConfigLocation& Config() const { return config_; }

 protected:
  // Makes the window's components, once.
  virtual void BuildComponents() = 0;

  // The first showing centres the window over the main window; later ones keep its place.
  void showEvent(QShowEvent* event) override;
  // No button cancels these windows, so Escape must not close them.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  ConfigLocation config_;
  bool built_ = false;
  bool placed_ = false;
};

// Moves a window so that its frame is centred over the main window's frame, as far as the
// screen allows; with no main window, over the screen.
void CentreOverMainWindow(QWidget& window);

}  // namespace quillmere
