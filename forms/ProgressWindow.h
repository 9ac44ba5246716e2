// The window shown while Hide All or UnHide All runs beside the user interface: how many
// folders are done of all, and a Cancel that stops after the current folder.
#pragma once

#include <QDialog>

#include <cstddef>

class QLabel;
class QProgressBar;
class QPushButton;

namespace quillmere {

class TProgressWindow : public QDialog {
  Q_OBJECT

 public:
  // `hiding`: "Hiding 3 of 300 folders", else "Showing 3 of 300 folders".
  TProgressWindow(QWidget* owner, bool hiding, std::size_t total);

  void SetDone(std::size_t done);
  bool CancelRequested() const { return cancelRequested_; }

  // Components.
  QLabel* Text;
  QProgressBar* Bar;
  QPushButton* CancelButton;

 signals:
  // Once, at the first Cancel (the button, Escape or closing the window).
  void cancelRequested();

 protected:
  // Escape and the close box cancel too; the window stays until the command has stopped.
  void reject() override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void Cancel();

  bool hiding_;
  std::size_t total_;
  bool cancelRequested_ = false;
};

}  // namespace quillmere
