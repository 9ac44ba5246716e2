#include "Unit2.h"

#include <qdrawutil.h>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <string>

#include "Application.h"
#include "Dialogs.h"
#include "Placement.h"
#include "Unit1.h"
#include "WebAddresses.h"
#include "WindowFonts.h"

namespace quillmere {

TfrmAbout* frmAbout = nullptr;

// The sources are compile-time constants, so these initialisers don't depend on the start-up order
// of other translation units.
const QString TfrmAbout::HomepageText = QString::fromUtf8(kHomePageUrl);
const QString TfrmAbout::EmailText = QString::fromUtf8(kAuthorEmail);
const QString TfrmAbout::AuthorName = QStringLiteral("Quillmere team");

namespace {

// A label at a fixed place that takes the size of its text.
template <class Label = QLabel>
Label* AddLabel(QWidget* parent, int left, int top, const QString& text) {
  auto* label = new Label(text, parent);
  label->move(left, top);
  // Measures with the font in force now, so the parent's font must be set before the label is
  // added.
  label->adjustSize();
  return label;
}

void MakeLink(ClickLabel* label, const QString& hint) {
  QFont font = DialogFont(11);
  font.setUnderline(true);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, QColor(0, 128, 0));
  label->setPalette(palette);
  label->setCursor(Qt::PointingHandCursor);
  // A status tip, not a tooltip: the hint goes to the main window's status bar.
  label->setStatusTip(hint);
  // Reachable by Tab, so that the keyboard opens the links too.
  label->setFocusPolicy(Qt::StrongFocus);
  label->setAccessibleName(label->text());
  label->setAccessibleDescription(hint);
  label->adjustSize();
}

}  // namespace

void ClickLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  // Qt sends the release to the label that took the press even if the pointer has left it, so the
  // position test lets the user drag off to cancel.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    emit clicked();
}

void ClickLabel::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      // Taken here, so that Enter opens the link rather than pressing the default button.
      event->accept();
      emit clicked();
      return;
    default:
      QLabel::keyPressEvent(event);
  }
}

void ClickLabel::paintEvent(QPaintEvent* event) {
  QLabel::paintEvent(event);
  if (!hasFocus()) return;
  QPainter painter(this);
  QStyleOptionFocusRect option;
  option.initFrom(this);
  style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

BevelPanel::BevelPanel(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setLineWidth(1);
}

void BevelPanel::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);  // the lowered outer bevel
  QPainter painter(this);
  // One pixel in on each side, so the raised bevel doesn't paint over the outer one: a 304 by 145
  // panel gets an inner bevel of 302 by 143.
  qDrawShadePanel(&painter, rect().adjusted(1, 1, -1, -1), palette(), false, 1);
}

QPixmap TransparentPicture(const QImage& picture) {
  // A picture that failed to load has no corner pixel to read; it gives a null pixmap.
  if (picture.isNull()) return {};
  // Gives four bytes a pixel, which the QRgb cast below relies on, and an alpha channel to clear.
  QImage image = picture.convertToFormat(QImage::Format_ARGB32);
  // Copied before the loop, which clears this pixel too. The match is exact: with a corner of
  // 0xFFC0C0C0, a pixel of 0xFFC0C0C1 stays.
  const QRgb background = image.pixel(0, image.height() - 1);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x)
      if (line[x] == background) line[x] = qRgba(0, 0, 0, 0);
  }
  return QPixmap::fromImage(image);
}

TfrmAbout::TfrmAbout(Build build)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                           Qt::MSWindowsFixedSizeDialogHint) {
  setWindowTitle(tr("About "));
  setFixedSize(304, 181);
  setFont(DialogFont(11));
  if (build == Build::Now) BuildComponents();
}

void TfrmAbout::setVisible(bool visible) {
  // Made before the dialog is shown, so that they are shown with it.
  if (visible && bLater == nullptr) BuildComponents();
  QDialog::setVisible(visible);
}

void TfrmAbout::BuildComponents() {
  bLater = new QPushButton(tr("OK"), this);
  bLater->setObjectName(QStringLiteral("bLater"));
  bLater->setGeometry(216, 151, 81, 25);
  bLater->setDefault(true);
  connect(bLater, &QPushButton::clicked, this, [this] { bLaterClick(); });

  Panel1 = new BevelPanel(this);
  Panel1->setGeometry(0, 0, 304, 145);
  Panel1->setFont(DialogFont(13));

  Label3 = new QLabel(tr("Quillmere  3.0"), Panel1);
  QFont titleFont = DialogFont(11);
  titleFont.setUnderline(true);
  Label3->setFont(titleFont);
  Label3->setWordWrap(true);
  Label3->setGeometry(17, 16, 192, 13);

  Label4 = AddLabel<ClickLabel>(Panel1, 100, 92, HomepageText);
  MakeLink(Label4, tr("Go to my homepage!"));
  connect(Label4, &ClickLabel::clicked, this, [this] { Label4Click(); });

  Label5 = AddLabel(Panel1, 16, 89, tr("Homepage:"));
  Label6 = AddLabel(Panel1, 16, 112, tr("Email:"));

  Label7 = AddLabel<ClickLabel>(Panel1, 100, 112, EmailText);
  MakeLink(Label7, tr("Email to me!"));
  connect(Label7, &ClickLabel::clicked, this, [this] { Label7Click(); });

  Label8 = new QLabel(tr("Author:  ") + AuthorName, Panel1);
  Label8->setGeometry(17, 36, 168, 16);

  Image1 = new QLabel(Panel1);
  const QPixmap picture = TransparentPicture(QImage(QStringLiteral(":/pictures/about.png")));
  Image1->setPixmap(picture);
  Image1->setGeometry(216, 13, picture.width(), picture.height());
  Image1->setAccessibleName(tr("Quillmere: a grey folder with a yellow padlock"));

  // OK first, then the links in reading order.
  setTabOrder(bLater, Label4);
  setTabOrder(Label4, Label7);

  const std::pair<QWidget*, const char*> names[] = {
      {Panel1, "Panel1"}, {Label3, "Label3"}, {Label4, "Label4"}, {Label5, "Label5"},
      {Label6, "Label6"}, {Label7, "Label7"}, {Label8, "Label8"}, {Image1, "Image1"}};
  for (const auto& [widget, name] : names) widget->setObjectName(QLatin1String(name));
}

// Reads the address at the click, so a later change to Form1's field counts. Without a Form1,
// ShellOpen gets an empty string.
void TfrmAbout::Label4Click() {
  TApplication::Instance().Guard(
      [&] { ShellOpen(QString::fromStdString(Form1 ? Form1->homepageurl : std::string())); });
}

void TfrmAbout::Label7Click() {
  TApplication::Instance().Guard(
      [&] { ShellOpen(QString::fromStdString(Form1 ? Form1->mailtourl : std::string())); });
}

void TfrmAbout::bLaterClick() {
  TApplication::Instance().Guard([&] { close(); });
}

void TfrmAbout::FormShow() {
  TApplication::Instance().Guard([&] {
    bLater->setText(tr("OK"));
    bLater->setDefault(true);
    bLater->setVisible(true);
  });
}

void TfrmAbout::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous()) return;  // the window system re-showing it, not the program
  CenterOnScreen();
  FormShow();
}

// A focused link accepts Enter itself, so that key gets here only when the focus is elsewhere.
void TfrmAbout::keyPressEvent(QKeyEvent* event) {
  // No button of the dialog cancels it, so Escape does nothing; Enter still presses OK.
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TfrmAbout::CenterOnScreen() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  // Uses the whole primary screen, task bars included: 1920 by 1080 at the origin gives the centre
  // (959, 539).
  CentreWindowOn(*this, screen->geometry().center());
}

}  // namespace quillmere
