// The About dialog driven through its real widgets; shell opens recorded instead of run.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "Application.h"
#include "RecordingDialogs.h"
#include "Unit1.h"
#include "Unit2.h"

namespace quillmere {
namespace {

// Checks the dialog by showing it, sending it mouse, key and hover events, and reading back widget
// state, modal results and the targets its links asked to open. Modal tests go through
// ShowModalWhile, which queues the test's action before it enters the modal loop, since the call
// does not return until the dialog closes. Link tests share a fixture that builds a main form,
// publishes it through the global Form1 and shows the dialog; a click then takes its target from
// that form's fields. Form1 has to be null again afterwards, because one test covers links without
// a main window.
void ShowAndWait(QWidget& widget) {
  widget.show();
  // A failed ASSERT_TRUE returns from this helper only; the calling test goes on with its next
  // line.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
}

// Runs `action` inside the dialog's modal loop and returns ShowModal's result. A dialog that
// the action fails to close is closed after a few seconds, and `stuck` tells so.
int ShowModalWhile(TfrmAbout& about, const std::function<void()>& action, bool& stuck) {
  stuck = false;
  // Both timers are queued before the blocking call below. The one with zero delay fires at the
  // modal loop's first chance, and naming the dialog as context drops a timer whose dialog has
  // been destroyed.
  QTimer::singleShot(0, &about, action);
  QTimer::singleShot(3000, &about, [&] {
    if (!about.isVisible()) return;
    stuck = true;
    // Accepted differs from the Rejected that the tests expect of a normal close, so a forced
    // close shows in the result as well as in the flag.
    about.done(QDialog::Accepted);
  });
  return ShowModal(about);
}

// ---------------------------------------------------------------------------------------------
// Layout

TEST(AboutDialog, CaptionAndFixedClientSizeWithCloseBoxOnly) {
  TfrmAbout about;
  EXPECT_EQ(about.windowTitle(), "About ");
  EXPECT_EQ(about.size(), QSize(304, 181));
  // A minimum and a maximum equal to the size are what keep the window from being resized.
  EXPECT_EQ(about.minimumSize(), QSize(304, 181));
  EXPECT_EQ(about.maximumSize(), QSize(304, 181));
  const Qt::WindowFlags flags = about.windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowContextHelpButtonHint));
}

TEST(AboutDialog, ComponentsAtTheirPlacesWithTheirTexts) {
  TfrmAbout about;
  struct Case {
    QWidget* widget;
    QPoint topLeft;
    QSize size;  // empty: sized to its content
    QString text;
  };
  const Case cases[] = {
      {about.bLater, {216, 151}, {81, 25}, "OK"},
      {about.Panel1, {0, 0}, {304, 145}, {}},
      {about.Label3, {17, 16}, {192, 13}, "Quillmere  3.0"},
      {about.Label4, {100, 92}, {}, TfrmAbout::HomepageText},
      {about.Label5, {16, 89}, {}, "Homepage:"},
      {about.Label6, {16, 112}, {}, "Email:"},
      {about.Label7, {100, 112}, {}, TfrmAbout::EmailText},
      {about.Label8, {17, 36}, {168, 16}, "Author:  " + TfrmAbout::AuthorName},
      {about.Image1, {216, 13}, {64, 64}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.widget->objectName().toStdString());
    EXPECT_EQ(c.widget->pos(), c.topLeft);
    // A size given as {} is Qt's default QSize of -1 by -1, which isEmpty() reports as empty, so
    // widgets sized to their content skip this check.
    if (!c.size.isEmpty()) {
      EXPECT_EQ(c.widget->size(), c.size);
    }
    // An empty text in the table means that no text is compared, which is how a label showing a
    // picture gets through.
    if (auto* label = qobject_cast<QLabel*>(c.widget); label && !c.text.isEmpty()) {
      EXPECT_EQ(label->text(), c.text);
    }
    if (auto* button = qobject_cast<QPushButton*>(c.widget)) {
      EXPECT_EQ(button->text(), c.text);
    }
    // pos() counts from the parent's corner, so the coordinates in the table hold only while these
    // widgets are children of the panel.
    if (c.widget != about.bLater && c.widget != about.Panel1) {
      EXPECT_EQ(c.widget->parentWidget(), about.Panel1);
    }
  }
  // Sized to their text: the whole text fits.
  for (QLabel* link : std::initializer_list<QLabel*>{about.Label4, about.Label7})
    EXPECT_GE(link->width(), link->fontMetrics().horizontalAdvance(link->text()));
  EXPECT_FALSE(TfrmAbout::AuthorName.isEmpty());
  EXPECT_TRUE(TfrmAbout::HomepageText.endsWith(".example.org/"));
  EXPECT_TRUE(TfrmAbout::EmailText.endsWith("example.org"));
}

// The program makes its About dialog's components only when it is first shown: shown, it is
// the dialog made at once, component for component.
TEST(AboutDialog, MadeOnFirstShowItIsTheDialogMadeAtOnce) {
  TfrmAbout now;
  TfrmAbout later(TfrmAbout::Build::OnFirstShow);
  EXPECT_EQ(later.bLater, nullptr) << "nothing made before it is shown";
  EXPECT_EQ(later.size(), now.size());
  EXPECT_EQ(later.windowTitle(), now.windowTitle());
  ShowAndWait(later);
  ASSERT_NE(later.bLater, nullptr);
  EXPECT_TRUE(later.bLater->isVisible());
  const QList<QWidget*> made = later.findChildren<QWidget*>();
  const QList<QWidget*> expected = now.findChildren<QWidget*>();
  ASSERT_EQ(made.size(), expected.size());
  for (qsizetype i = 0; i < made.size(); ++i) {
    SCOPED_TRACE(expected[i]->objectName().toStdString());
    EXPECT_EQ(made[i]->objectName(), expected[i]->objectName());
    EXPECT_EQ(made[i]->geometry(), expected[i]->geometry());
    EXPECT_EQ(made[i]->font(), expected[i]->font());
    EXPECT_TRUE(made[i]->isVisible());
    const auto* label = qobject_cast<QLabel*>(made[i]);
    if (label != nullptr) {
      EXPECT_EQ(label->text(), qobject_cast<QLabel*>(expected[i])->text());
    }
  }
  later.close();
}

TEST(AboutDialog, FontsPanelFontForPlainLabelsOwnFontForTitleAndLinks) {
  TfrmAbout about;
  EXPECT_EQ(about.font().pixelSize(), 11);
  EXPECT_EQ(about.Panel1->font().pixelSize(), 13);
  // Plain labels measure 13 like the panel around them and not 11 like the dialog, while the title
  // and the links are back at 11 although they sit in the same panel, so they must carry a font of
  // their own.
  for (QLabel* plain : std::initializer_list<QLabel*>{about.Label5, about.Label6, about.Label8})
    EXPECT_EQ(plain->font().pixelSize(), 13) << plain->objectName().toStdString();
  for (QLabel* own : std::initializer_list<QLabel*>{about.Label3, about.Label4, about.Label7}) {
    EXPECT_EQ(own->font().pixelSize(), 11) << own->objectName().toStdString();
    EXPECT_TRUE(own->font().underline()) << own->objectName().toStdString();
  }
  EXPECT_EQ(about.Panel1->frameShape(), QFrame::Panel);
  EXPECT_EQ(about.Panel1->frameShadow(), QFrame::Sunken);
}

TEST(AboutDialog, LinksAreGreenUnderlinedHandCursorAndHintWithoutTooltip) {
  TfrmAbout about;
  const std::pair<QLabel*, QString> links[] = {{about.Label4, "Go to my homepage!"},
                                               {about.Label7, "Email to me!"}};
  for (const auto& [link, hint] : links) {
    SCOPED_TRACE(link->objectName().toStdString());
    EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(0, 128, 0));
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    // The hint is kept in the status tip, which the hover test reads back through TApplication;
    // the empty tooltip means that no popup repeats it.
    EXPECT_EQ(link->statusTip(), hint);
    EXPECT_TRUE(link->toolTip().isEmpty());
  }
}

TEST(AboutDialog, HoveringALinkMakesItsHintTheApplicationsHint) {
  TfrmAbout about;
  ShowAndWait(about);
  const QPointF inside(2, 2);
  // QEnterEvent wants the same spot three times, in link, window and screen coordinates, hence the
  // two mappings of (2, 2).
  QEnterEvent enter(inside, about.Label7->mapTo(&about, inside), about.Label7->mapToGlobal(inside));
  QCoreApplication::sendEvent(about.Label7, &enter);
  EXPECT_EQ(TApplication::Instance().Hint(), "Email to me!");
  // The hint belongs to the one application object, so without clearing on leave it would outlast
  // the hover.
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(about.Label7, &leave);
  EXPECT_EQ(TApplication::Instance().Hint(), "");
}

TEST(AboutDialog, PictureLeavesOutItsWhiteGroundAndKeepsTheDrawing) {
  TfrmAbout about;
  const QImage shown = about.Image1->pixmap().toImage();
  ASSERT_EQ(shown.size(), QSize(64, 64));
  EXPECT_EQ(qAlpha(shown.pixel(0, 63)), 0);  // the bottom-left pixel
  EXPECT_EQ(qAlpha(shown.pixel(0, 0)), 0);   // white elsewhere too
  const QImage source(":/pictures/about.png");
  int opaque = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      if (source.pixel(x, y) != qRgb(255, 255, 255)) {
        ++opaque;
        // pixel() returns the alpha along with the colour, so equal values also show that the
        // drawing kept its opacity.
        EXPECT_EQ(shown.pixel(x, y), source.pixel(x, y)) << x << "," << y;
      }
  // 64 * 64 / 3 is 1365 of the 4096 pixels. Without this floor an all-white source would pass with
  // no pixel compared.
  EXPECT_GT(opaque, 64 * 64 / 3);
}

// The colour left out is whatever the bottom-left pixel holds, not white as such.
TEST(TransparentPicture, LeavesOutTheBottomLeftColourOnly) {
  QImage picture(4, 4, QImage::Format_RGB32);
  picture.fill(Qt::white);
  // In a picture 4 pixels high, (0, 3) is the bottom-left corner, so red becomes the colour to
  // leave out. The same red at (3, 0) must vanish too, while (1, 1) is one step away at 254 and
  // must stay, which shows that the match is exact.
  picture.setPixel(0, 3, qRgb(255, 0, 0));
  picture.setPixel(3, 0, qRgb(255, 0, 0));
  picture.setPixel(1, 1, qRgb(254, 0, 0));
  const QImage result = TransparentPicture(picture).toImage();
  EXPECT_EQ(qAlpha(result.pixel(0, 3)), 0);
  EXPECT_EQ(qAlpha(result.pixel(3, 0)), 0);
  EXPECT_EQ(result.pixel(1, 1), qRgb(254, 0, 0));
  EXPECT_EQ(result.pixel(2, 2), qRgb(255, 255, 255));
}

TEST(TransparentPicture, MissingPictureGivesAnEmptyPicture) {
  // A null image has no bottom-left pixel to take a colour from, so this input has to end in a
  // null pixmap.
  EXPECT_TRUE(TransparentPicture(QImage()).isNull());
}

// ---------------------------------------------------------------------------------------------
// Showing and closing

TEST(AboutDialog, OneOkButtonDefaultAndVisibleOnEveryShow) {
  TfrmAbout about;
  // The first pass ends by spoiling the button's text, default flag and visibility, and the second
  // checks that showing the dialog has restored all three.
  for (int show = 1; show <= 2; ++show) {
    SCOPED_TRACE("show " + std::to_string(show));
    ShowAndWait(about);
    // findChildren searches the whole widget tree, so a stray button nested in the panel would be
    // counted as well.
    const auto buttons = about.findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons.front(), about.bLater);
    EXPECT_EQ(about.bLater->text(), "OK");
    EXPECT_TRUE(about.bLater->isDefault());
    EXPECT_TRUE(about.bLater->isVisible());
    about.hide();
    // Whatever happened to the button since, the next show puts it right.
    about.bLater->setText("Later");
    about.bLater->setDefault(false);
    about.bLater->hide();
  }
}

TEST(AboutDialog, CentredOnTheScreenNotOnTheActiveWindowOnEveryShow) {
  QWidget mainWindow;
  // This active window has its centre near (160, 110), so a dialog centred on it instead of on the
  // screen would end up there.
  mainWindow.setGeometry(10, 10, 300, 200);
  ShowAndWait(mainWindow);
  mainWindow.activateWindow();
  const QPoint screenCentre = QGuiApplication::primaryScreen()->geometry().center();
  TfrmAbout about;
  for (const QPoint before : {QPoint(0, 0), QPoint(7, 9)}) {
    // The dialog is moved away before each show; one that centred itself only the first time would
    // still be at (7, 9) on the second.
    about.move(before);
    ShowAndWait(about);
    const QPoint centre = about.frameGeometry().center();
    // Halving an odd width or height rounds by up to a pixel on each axis, and manhattanLength()
    // adds the two axes, hence 2.
    EXPECT_LE((centre - screenCentre).manhattanLength(), 2)
        << centre.x() << "," << centre.y() << " moved from " << before.x() << "," << before.y();
    about.hide();
  }
}

// Every way of closing the dialog gives the modal result cancel.
TEST(AboutDialog, OkEnterAndCloseBoxCloseItAsCancelled) {
  struct Case {
    const char* name;
    std::function<void(TfrmAbout&)> close;
  };
  const Case cases[] = {
      {"OK clicked", [](TfrmAbout& a) { QTest::mouseClick(a.bLater, Qt::LeftButton); }},
      {"Enter on the dialog", [](TfrmAbout& a) { QTest::keyClick(&a, Qt::Key_Return); }},
      {"keypad Enter on the dialog",
       [](TfrmAbout& a) { QTest::keyClick(&a, Qt::Key_Enter, Qt::KeypadModifier); }},
      {"Enter on OK", [](TfrmAbout& a) { QTest::keyClick(a.bLater, Qt::Key_Return); }},
      {"close box", [](TfrmAbout& a) { a.close(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TfrmAbout about;
    about.bLater->setDefault(false);  // FormShow must make it the default again
    bool stuck = false;
    bool shownWhenActing = false;
    const int result = ShowModalWhile(
        about,
        [&] {
          // Noted before closing, because a close that came before the dialog was visible would
          // prove nothing about the modal loop.
          shownWhenActing = about.isVisible();
          c.close(about);
        },
        stuck);
    EXPECT_TRUE(shownWhenActing);
    EXPECT_FALSE(stuck);
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_FALSE(about.isVisible());
  }
}

TEST(AboutDialog, EscapeDoesNothing) {
  for (const bool onButton : {false, true}) {
    SCOPED_TRACE(onButton ? "Escape on OK" : "Escape on the dialog");
    TfrmAbout about;
    bool stuck = false;
    // Starts as false, so the test also fails if Escape ends the modal loop before the inner timer
    // gets to run.
    bool openAfterEscape = false;
    const int result = ShowModalWhile(
        about,
        [&] {
          // The two branches have different pointer types; the cast gives the conditional a common
          // one, QWidget*.
          QTest::keyClick(onButton ? static_cast<QWidget*>(about.bLater) : &about, Qt::Key_Escape);
          // Looking one turn of the event loop later lets a close that Escape had merely queued
          // take effect first. The click on OK then ends the modal loop, which would otherwise run
          // until the three-second timer.
          QTimer::singleShot(0, &about, [&] {
            openAfterEscape = about.isVisible();
            QTest::mouseClick(about.bLater, Qt::LeftButton);
          });
        },
        stuck);
    EXPECT_TRUE(openAfterEscape);
    EXPECT_FALSE(stuck);
    EXPECT_EQ(result, QDialog::Rejected);
  }
}

TEST(AboutDialog, OpensAgainAfterClosing) {
  TfrmAbout about;
  for (int show = 1; show <= 2; ++show) {
    SCOPED_TRACE("show " + std::to_string(show));
    bool stuck = false;
    bool defaultOk = false;
    ShowModalWhile(
        about,
        [&] {
          // Has to be read before the key press: Return closes the dialog, and the button would
          // then no longer be visible.
          defaultOk = about.bLater->isDefault() && about.bLater->isVisible();
          QTest::keyClick(&about, Qt::Key_Return);
        },
        stuck);
    EXPECT_TRUE(defaultOk);
    EXPECT_FALSE(stuck);
  }
}

// ---------------------------------------------------------------------------------------------
// Links: a click opens the main window's field, whatever the caption says.

class AboutLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dataHome.isValid());
    // Set before the form is built, so that an engine started by the form finds the temporary
    // folder and not the user's own data.
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());  // the real engine's store
    form = std::make_unique<TForm1>();
    // These targets use example.net while the captions end in example.org, so a click that opened
    // the caption would be noticed.
    form->homepageurl = "https://home.example.net/quillmere/";
    form->mailtourl = "mailto:someone@example.net";
    // Form1 only borrows the pointer; the fixture's unique_ptr keeps the ownership.
    Form1 = form.get();
    ShowAndWait(about);
  }
  // TearDown runs before the fixture's members are destroyed, so Form1 is not left pointing at a
  // deleted form, and the test without a main window finds it null.
  void TearDown() override { Form1 = nullptr; }

  // Members are destroyed in reverse order: the dialog goes first, then the form, then the
  // recorder, and the folder holding the store last.
  QTemporaryDir dataHome;
  RecordingDialogs dialogs;
  std::unique_ptr<TForm1> form;
  // Built with the fixture, before SetUp assigns Form1, so the links can pass only by looking the
  // form up when they are clicked.
  TfrmAbout about;
};

TEST_F(AboutLinks, ClickOpensTheMainWindowsFieldNotTheCaption) {
  const std::pair<QLabel*, QString> cases[] = {
      {about.Label4, "https://home.example.net/quillmere/"},
      {about.Label7, "mailto:someone@example.net"},
  };
  for (const auto& [link, target] : cases) {
    SCOPED_TRACE(link->objectName().toStdString());
    dialogs.opened.clear();
    QTest::mouseClick(link, Qt::LeftButton);
    // Comparing with a whole one-element list also catches a click that opens its target twice.
    EXPECT_EQ(dialogs.opened, QStringList{target});
  }
  EXPECT_EQ(about.Label4->text(), TfrmAbout::HomepageText);
  EXPECT_EQ(about.Label7->text(), TfrmAbout::EmailText);
  EXPECT_TRUE(dialogs.messages.isEmpty());
  EXPECT_TRUE(about.isVisible());  // a link leaves the dialog open
}

TEST_F(AboutLinks, OnlyALeftClickOnTheLinkOpensIt) {
  QTest::mouseClick(about.Label4, Qt::RightButton);
  QTest::mouseClick(about.Label5, Qt::LeftButton);
  QTest::mouseClick(about.Label6, Qt::LeftButton);
  QTest::mouseClick(about.Image1, Qt::LeftButton);
  EXPECT_TRUE(dialogs.opened.isEmpty());
}

TEST_F(AboutLinks, FieldsNotYetSetAreOpenedAsEmptyTargets) {
  // The dialog is already on screen here, so targets remembered from when it was shown would be
  // exposed as stale.
  form->homepageurl.clear();
  form->mailtourl.clear();
  QTest::mouseClick(about.Label4, Qt::LeftButton);
  QTest::mouseClick(about.Label7, Qt::LeftButton);
  // Two entries are expected, not none: an unset field does not stop the click from reaching the
  // opener.
  EXPECT_EQ(dialogs.opened, (QStringList{"", ""}));
  EXPECT_TRUE(dialogs.errors.isEmpty());
}

TEST_F(AboutLinks, TabReachesBothLinksAndEnterOrSpaceOpensThem) {
  // Keyboard focus belongs to the active window; without this step focusWidget() would not report
  // the links as Tab reaches them.
  QApplication::setActiveWindow(&about);
  ASSERT_EQ(QApplication::activeWindow(), &about);
  const struct {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  } presses[] = {
      {"Enter", Qt::Key_Return, Qt::NoModifier},
      {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier},
      {"Space", Qt::Key_Space, Qt::NoModifier},
  };
  for (const auto& press : presses) {
    SCOPED_TRACE(press.name);
    dialogs.opened.clear();
    // Each pass starts from OK, so the full circle of OK, Label4, Label7 and back is walked once
    // for each key.
    about.bLater->setFocus();
    QTest::keyClick(about.bLater, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), about.Label4);
    QTest::keyClick(about.Label4, press.key, press.modifiers);
    QTest::keyClick(about.Label4, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), about.Label7);
    QTest::keyClick(about.Label7, press.key, press.modifiers);
    // The list is cleared once a pass, so this checks the order of the two opens as well as their
    // targets.
    EXPECT_EQ(dialogs.opened,
              (QStringList{"https://home.example.net/quillmere/", "mailto:someone@example.net"}));
    EXPECT_TRUE(about.isVisible()) << "a link opened from the keyboard leaves the dialog open";
    QTest::keyClick(about.Label7, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), about.bLater) << "round to OK again";
  }
  // Other keys on a link open nothing.
  dialogs.opened.clear();
  about.Label4->setFocus();
  QTest::keyClick(about.Label4, Qt::Key_A);
  // A QDialog closes on Escape by default, and a key that a child ignores is passed up to its
  // parent, so the dialog's visibility is checked afterwards too.
  QTest::keyClick(about.Label4, Qt::Key_Escape);
  EXPECT_TRUE(dialogs.opened.isEmpty());
  EXPECT_TRUE(about.isVisible());
}

TEST(AboutDialog, LinksAndPictureHaveAccessibleNames) {
  TfrmAbout about;
  const struct {
    QWidget* widget;
    QString name;
    QString description;
  } cases[] = {
      {about.Label4, TfrmAbout::HomepageText, "Go to my homepage!"},
      {about.Label7, TfrmAbout::EmailText, "Email to me!"},
      {about.Image1, "Quillmere: a grey folder with a yellow padlock", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.widget->objectName().toStdString());
    // Qt keeps ownership of the returned interface, so the test does not delete it.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(c.widget);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), c.name);
    // The picture has no description in the table, and whatever it reports is then left unchecked.
    if (!c.description.isEmpty()) {
      EXPECT_EQ(accessible->text(QAccessible::Description), c.description);
    }
  }
}

TEST(AboutLinksWithoutMainWindow, OpenAnEmptyTarget) {
  RecordingDialogs dialogs;
  // Holds only if each test that set the global has reset it, as the AboutLinks fixture does in
  // TearDown.
  ASSERT_EQ(Form1, nullptr);
  TfrmAbout about;
  ShowAndWait(about);
  QTest::mouseClick(about.Label4, Qt::LeftButton);
  QTest::mouseClick(about.Label7, Qt::LeftButton);
  // With no form to read from, a click still asks to open something, an empty target, and raises
  // no error.
  EXPECT_EQ(dialogs.opened, (QStringList{"", ""}));
  EXPECT_TRUE(dialogs.errors.isEmpty());
}

}  // namespace
}  // namespace quillmere
