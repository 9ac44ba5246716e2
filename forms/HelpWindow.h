// Quillmere's own help window: shows the help page when the desktop has no program to open it.
#pragma once

#include <QDialog>
#include <QString>

class QTextBrowser;

namespace quillmere {

class HelpWindow : public QDialog {
  Q_OBJECT

 public:
  explicit HelpWindow(QWidget* parent = nullptr);

  // Shows the page at `path`, a local file; when it cannot be read the window says so.
  void ShowPage(const QString& path);

  QTextBrowser* Browser;

 private:
  void FollowLink(const QUrl& link);
};

}  // namespace quillmere
