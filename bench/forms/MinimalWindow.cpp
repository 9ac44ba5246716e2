// The start-up baseline: the least a Qt Widgets program does to put one window on the screen.
#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Minimal"));
  window.resize(539, 372);
#ifdef MINIMAL_WINDOW_WITH_TEXT
  QLabel text(QStringLiteral("Private Folders List"), &window);
#endif
  window.show();
  return application.exec();
}
