// The About dialog: the product title, the author, the home page and e-mail links, a picture.
#pragma once

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPixmap>

#include "ComponentBuild.h"

class QImage;
class QPushButton;

namespace quillmere {

// A label that reports a left-button click released over it, or Enter or Space pressed while it
// has the keyboard focus.
class ClickLabel : public QLabel {
  Q_OBJECT

 public:
  using QLabel::QLabel;

 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};

// A panel with a lowered outer and a raised inner bevel.
class BevelPanel : public QFrame {
  Q_OBJECT

 public:
  explicit BevelPanel(QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The picture with every pixel of its bottom-left pixel's colour left out.
QPixmap TransparentPicture(const QImage& picture);

class TfrmAbout : public QDialog {
  Q_OBJECT

 public:
  using Build = ComponentBuild;
  explicit TfrmAbout(Build build = Build::Now);

  // The fixed texts of the links; a click opens the main window's field, not these.
  static const QString HomepageText;
  static const QString EmailText;
  static const QString AuthorName;

  // Components.
  QPushButton* bLater = nullptr;
  BevelPanel* Panel1 = nullptr;
  QLabel* Label3 = nullptr;
  ClickLabel* Label4 = nullptr;
  QLabel* Label5 = nullptr;
  QLabel* Label6 = nullptr;
  ClickLabel* Label7 = nullptr;
  QLabel* Label8 = nullptr;
  QLabel* Image1 = nullptr;

  // Handlers.
  void Label4Click();
  void Label7Click();
  void bLaterClick();
  void FormShow();

  void setVisible(bool visible) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildComponents();
  void CenterOnScreen();
};

extern TfrmAbout* frmAbout;

}  // namespace quillmere
