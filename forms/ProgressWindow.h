// The window shown while Hide All or UnHide All runs beside the user interface: how many
// folders are done of all, and a Cancel that stops after the current folder. Encrypt and Decrypt
// Folder show it too, with the bytes copied so far; their Cancel leaves the folder as it was.
#pragma once

#include <QDialog>

#include <cstddef>
#include <cstdint>

class QLabel;
class QProgressBar;
class QPushButton;

namespace quillmere {

class TProgressWindow : public QDialog {
  Q_OBJECT

 public:
  // `hiding`: "Hiding 3 of 300 folders", else "Showing 3 of 300 folders".
  TProgressWindow(QWidget* owner, bool hiding, std::size_t total);
  enum class Copy { Encrypting, Decrypting };
  TProgressWindow(QWidget* owner, Copy copy, const QString& folder);

  void SetDone(std::size_t done);
  // A copy's bytes done of all.
  void SetCopied(std::uint64_t done, std::uint64_t total);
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
  void Build();
  void Cancel();

  bool hiding_ = false;
  bool copying_ = false;
  Copy copy_ = Copy::Encrypting;
  QString folder_;
  std::size_t total_ = 0;
  bool cancelRequested_ = false;
};

}  // namespace quillmere
