// An icon made on first use: nothing is made until it is drawn or measured, it is made once for
// every copy, and it then gives exactly the pixels of the icon made at once.
#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include "DeferredIcon.h"

namespace quillmere {
namespace {

// Two pictures of different colours, as the toolbar's normal and disabled images are.
QIcon TwoModeIcon() {
  QImage normal(64, 64, QImage::Format_ARGB32);
  normal.fill(qRgba(200, 120, 20, 255));
  QImage disabled(64, 64, QImage::Format_ARGB32);
  disabled.fill(qRgba(150, 150, 150, 128));
  QIcon icon;
  icon.addPixmap(QPixmap::fromImage(normal), QIcon::Normal);
  icon.addPixmap(QPixmap::fromImage(disabled), QIcon::Disabled);
  return icon;
}

TEST(DeferredIcon, NothingIsMadeUntilUsedAndThenOnceForEveryCopy) {
  int made = 0;
  const QIcon icon = DeferredIcon(
      [&made] {
        ++made;
        return TwoModeIcon();
      },
      true);
  QIcon copy = icon;
  copy.detach();
  EXPECT_FALSE(icon.isNull());
  EXPECT_FALSE(copy.isNull());
  EXPECT_EQ(made, 0) << "taking, copying and asking isNull() make nothing";

  EXPECT_FALSE(copy.pixmap(64).isNull());
  EXPECT_FALSE(icon.pixmap(32, QIcon::Disabled).isNull());
  EXPECT_EQ(icon.actualSize(QSize(64, 64)), QSize(64, 64));
  EXPECT_EQ(made, 1);
}

TEST(DeferredIcon, GivesThePixelsOfTheIconMadeAtOnce) {
  const QIcon eager = TwoModeIcon();
  const QIcon deferred = DeferredIcon(TwoModeIcon, true);
  for (const qreal ratio : {1.0, 1.5, 2.0}) {
    for (const QIcon::Mode mode :
         {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected}) {
      for (const int size : {16, 64, 128}) {
        SCOPED_TRACE(testing::Message()
                     << "ratio " << ratio << ", mode " << mode << ", size " << size);
        const QPixmap want = eager.pixmap(QSize(size, size), ratio, mode);
        const QPixmap got = deferred.pixmap(QSize(size, size), ratio, mode);
        EXPECT_EQ(got.devicePixelRatio(), want.devicePixelRatio());
        EXPECT_EQ(got.toImage(), want.toImage());
      }
    }
  }
  EXPECT_EQ(deferred.availableSizes(QIcon::Disabled), eager.availableSizes(QIcon::Disabled));

  // Drawn into a button-sized cell, as a style draws it.
  const auto drawn = [](const QIcon& icon, QIcon::Mode mode) {
    QImage cell(88, 70, QImage::Format_ARGB32_Premultiplied);
    cell.fill(Qt::white);
    QPainter painter(&cell);
    icon.paint(&painter, QRect(12, 3, 64, 64), Qt::AlignCenter, mode);
    painter.end();
    return cell;
  };
  EXPECT_EQ(drawn(deferred, QIcon::Normal), drawn(eager, QIcon::Normal));
  EXPECT_EQ(drawn(deferred, QIcon::Disabled), drawn(eager, QIcon::Disabled));
}

// A picture that turned out missing is a null icon once made, as it would have been at once; a
// picture known to be missing is null from the start.
TEST(DeferredIcon, AMissingPictureIsANullIcon) {
  const QIcon unknown = DeferredIcon([] { return QIcon(); }, true);
  EXPECT_TRUE(unknown.pixmap(64).isNull());
  EXPECT_TRUE(unknown.isNull());

  int made = 0;
  const QIcon missing = DeferredIcon(
      [&made] {
        ++made;
        return QIcon();
      },
      false);
  EXPECT_TRUE(missing.isNull());
  EXPECT_EQ(made, 0);
}

}  // namespace
}  // namespace quillmere
