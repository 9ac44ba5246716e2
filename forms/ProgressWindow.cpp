/*
 * Reports the progress of a command over many folders and passes on the user's wish to stop it.
 * The command's side feeds SetDone with the folders finished; the button, Escape and the close box
 * all end in Cancel, which only emits a signal. The window does not close itself: its owner hides
 * it.
 */
#include "ProgressWindow.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <limits>

#include "Application.h"

namespace quillmere {

TProgressWindow::TProgressWindow(QWidget* owner, bool hiding, std::size_t total)
    : QDialog(owner), hiding_(hiding), total_(total) {
  setWindowTitle(TApplication::Instance().Title());
  // The list may not be used while the command has the engine.
  setWindowModality(Qt::ApplicationModal);
  auto* column = new QVBoxLayout(this);
  Text = new QLabel(this);
  Text->setMinimumWidth(280);
  column->addWidget(Text);
  Bar = new QProgressBar(this);
  // A progress bar counts in int: very long lists are shown in proportion.
  Bar->setRange(0, total > static_cast<std::size_t>(std::numeric_limits<int>::max())
                       ? std::numeric_limits<int>::max()
                       : static_cast<int>(total));
  Bar->setTextVisible(false);
  column->addWidget(Bar);
  CancelButton = new QPushButton(tr("Cancel"), this);
  column->addWidget(CancelButton, 0, Qt::AlignRight);
  connect(CancelButton, &QPushButton::clicked, this, [this] { Cancel(); });
  SetDone(0);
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
