#include "ProgressWindow.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

#include "Application.h"
#include "EncryptionTexts.h"

namespace quillmere {

namespace {
constexpr int kCopySteps = 1000;  // a copy's bar, in thousandths
}  // namespace

TProgressWindow::TProgressWindow(QWidget* owner, bool hiding, std::size_t total)
    : QDialog(owner), hiding_(hiding), total_(total) {
  Build();
  SetDone(0);
}

TProgressWindow::TProgressWindow(QWidget* owner, Copy copy, const QString& folder)
    : QDialog(owner), copying_(true), copy_(copy), folder_(folder) {
  Build();
  Bar->setRange(0, kCopySteps);
  SetCopied(0, 0);
}

void TProgressWindow::Build() {
  setWindowTitle(TApplication::Instance().Title());
  // The list may not be used while the command has the engine.
  setWindowModality(Qt::ApplicationModal);
  auto* column = new QVBoxLayout(this);
  Text = new QLabel(this);
  Text->setMinimumWidth(280);
  column->addWidget(Text);
  Bar = new QProgressBar(this);
  // A progress bar counts in int: very long lists are shown in proportion.
  Bar->setRange(0, total_ > static_cast<std::size_t>(std::numeric_limits<int>::max())
                       ? std::numeric_limits<int>::max()
                       : static_cast<int>(total_));
  Bar->setTextVisible(false);
  column->addWidget(Bar);
  CancelButton = new QPushButton(tr("Cancel"), this);
  column->addWidget(CancelButton, 0, Qt::AlignRight);
  connect(CancelButton, &QPushButton::clicked, this, [this] { Cancel(); });
}

void TProgressWindow::SetCopied(std::uint64_t done, std::uint64_t total) {
  const QString of = EncryptionTexts::Size(done), all = EncryptionTexts::Size(total);
  Text->setText(copy_ == Copy::Encrypting ? tr("Encrypting %1: %2 of %3").arg(folder_, of, all)
                                          : tr("Decrypting %1: %2 of %3").arg(folder_, of, all));
  const double share =
      total == 0 ? 0.0 : static_cast<double>(std::min(done, total)) / static_cast<double>(total);
  Bar->setValue(static_cast<int>(share * kCopySteps));
}

void TProgressWindow::SetDone(std::size_t done) {
  const QString count = QString::number(done), all = QString::number(total_);
  Text->setText(hiding_ ? tr("Hiding %1 of %2 folders").arg(count, all)
                        : tr("Showing %1 of %2 folders").arg(count, all));
  const double share = total_ == 0 ? 0.0 : static_cast<double>(done) / static_cast<double>(total_);
  // Scales to the bar's own maximum, which may be below the total: 150 of 300 gives 0.5 and the
  // value 150. The zero check above avoids dividing by zero.
  Bar->setValue(static_cast<int>(share * Bar->maximum()));
}

void TProgressWindow::Cancel() {
  // Later requests end here, so the signal goes out once.
  if (cancelRequested_) return;
  cancelRequested_ = true;
  CancelButton->setEnabled(false);
  CancelButton->setText(tr("Stopping..."));
  emit cancelRequested();
}

// QDialog::reject is left out on purpose, as it would hide the window.
void TProgressWindow::reject() {
  Cancel();
}

void TProgressWindow::closeEvent(QCloseEvent* event) {
  Cancel();
  event->ignore();
}

}  // namespace quillmere
