/*
 * Displays a local help page in a text browser, or a message in its place when the file cannot be
 * read. Clicked links come back to FollowLink, which keeps local targets in the window and hands
 * others to ShellOpen.
 */
#include "HelpWindow.h"

#include <QFileInfo>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "Dialogs.h"

namespace quillmere {

HelpWindow::HelpWindow(QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("Quillmere Help"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);
  setSizeGripEnabled(true);
  resize(640, 560);

  Browser = new QTextBrowser(this);
  Browser->setAccessibleName(tr("Help page"));
  Browser->setAccessibleDescription(tr("How to use Quillmere"));
  // Links are followed here: pages and anchors in the browser, addresses by the desktop.
  Browser->setOpenLinks(false);
  connect(Browser, &QTextBrowser::anchorClicked, this, &HelpWindow::FollowLink);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Browser);
}

void HelpWindow::ShowPage(const QString& path) {
  const QFileInfo page(path);
  if (page.isFile() && page.isReadable()) {
    // The absolute path gives relative links in the page a full address to be resolved against.
    Browser->setSource(QUrl::fromLocalFile(page.absoluteFilePath()));
  } else {
    Browser->setPlainText(tr("The help page %1 cannot be read.").arg(path));
  }
}

void HelpWindow::FollowLink(const QUrl& link) {
  const QUrl target = Browser->source().resolved(link);
  if (target.isLocalFile()) {
    Browser->setSource(target);
  } else {
    ShellOpen(target.toString());
  }
}

}  // namespace quillmere
