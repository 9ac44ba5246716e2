#include "Dialogs.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>
#include <QUrl>

#include "Application.h"
#include "DesktopHandler.h"

namespace quillmere {

namespace {

int RunMessageBox(QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons,
                  const QString& caption,
                  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton) {
  QMessageBox box(icon, caption, text, buttons);
  if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
  // By default Qt guesses whether a text is rich text; a folder name such as "<b>x</b>" would then
  // lose its tags on screen.
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  const int result = ShowModal(box);
  // A box closed by a terminate request answers as its escape button would.
  if (result == QDialog::Rejected && box.clickedButton() == nullptr) return QMessageBox::Cancel;
  return box.standardButton(box.clickedButton());
}

class QtDialogs : public Dialogs {
 public:
  void Message(const QString& text) override {
    RunMessageBox(QMessageBox::NoIcon, text, QMessageBox::Ok, TApplication::Instance().Title());
  }

  void Error(const QString& text) override {
    RunMessageBox(QMessageBox::Critical, text, QMessageBox::Ok, TApplication::Instance().Title());
  }

  void Warning(const QString& text) override {
    RunMessageBox(QMessageBox::Warning, text, QMessageBox::Ok, TApplication::Instance().Title());
  }

  bool AskYesNo(const QString& text) override {
    // A box closed without a click comes back from the helper as Cancel, which is not Yes, so it
    // counts as a no.
    return RunMessageBox(QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No,
                         TApplication::Instance().Title(), QMessageBox::No) == QMessageBox::Yes;
  }

  BusyAnswer AskHideBusy(const QString& text) override {
    QMessageBox box(QMessageBox::Question, TApplication::Instance().Title(), text);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    QPushButton* all = box.addButton(QObject::tr("Hide All"), QMessageBox::AcceptRole);
    QPushButton* skip = box.addButton(QObject::tr("Skip Busy Folders"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    ShowModal(box);
    // A box closed by a terminate request or a lock has no clicked button: Cancel.
    if (box.clickedButton() == all) return BusyAnswer::HideAll;
    if (box.clickedButton() == skip) return BusyAnswer::SkipBusy;
    return BusyAnswer::Cancel;
  }

  Answer FailedCall(const QString& caption, const QString& text) override {
    const int answer =
        RunMessageBox(QMessageBox::Question, text,
                      QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, caption);
    if (answer == QMessageBox::Yes) return Answer::Yes;
    if (answer == QMessageBox::No) return Answer::No;
    // Whatever is neither Yes nor No ends here, including a box that was closed without a click.
    return Answer::Cancel;
  }

  bool ChooseFolder(const QString& text, QString& folder) override {
    QFileDialog dialog(nullptr, text);
    // Qt's own dialog behaves the same on every desktop and under a bare X server.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    // Every time at the home folder with nothing selected: no trace of where the user went the
    // last time.
    dialog.setDirectory(QDir::homePath());
    dialog.setHistory({});
    dialog.setWindowModality(Qt::ApplicationModal);
    if (ShowModal(dialog) != QDialog::Accepted) return false;
    const QStringList chosen = dialog.selectedFiles();
    // Accepted without a selection counts as a cancel. `folder` is written only on success, so the
    // caller's value survives a false.
    if (chosen.isEmpty()) return false;
    folder = chosen.first();
    return true;
  }

  bool ShellOpen(const QString& target) override {
    const bool local = target.startsWith(u'/');
    // A local file given to a terminal program (an editor for text/html on a desktop without
    // a browser) shows its source, or nothing: the caller's own way serves the user better.
    if (local && !QFileInfo(target).isDir() &&
        !DesktopOpensInAWindow(QMimeDatabase().mimeTypeForFile(target).name()))
      return false;
    const QUrl url = local ? QUrl::fromLocalFile(target) : QUrl(target);
    return QDesktopServices::openUrl(url);
  }
};

QtDialogs& RealDialogs() {
  // Built at the first call and kept until the program ends, so the reference handed out stays
  // valid.
  static QtDialogs dialogs;
  return dialogs;
}

Dialogs* replacement = nullptr;

}  // namespace

Dialogs& CurrentDialogs() {
  return replacement != nullptr ? *replacement : RealDialogs();
}

void SetDialogs(Dialogs* dialogs) {
  replacement = dialogs;
}

bool ShellOpen(const QString& target) {
  return CurrentDialogs().ShellOpen(target);
}

}  // namespace quillmere
