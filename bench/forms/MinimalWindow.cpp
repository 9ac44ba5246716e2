// The start-up baseline: the least a Qt Widgets program does to put one window on the screen.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Minimal"));
  window.resize(539, 372);
  window.show();
  return application.exec();
}
