#include "DeferredIcon.h"

#include <QIconEngine>
#include <QPainter>

#include <memory>
#include <utility>

namespace quillmere {

namespace {

// Every copy of the icon shares the one made, so that it is made once however often Qt copies
// the engine.
struct MadeIcon {
  std::function<QIcon()> make;
  QIcon icon;
  bool made = false;

  const QIcon& Get() {
    if (!made) {
      made = true;
      icon = make();
      make = nullptr;
    }
    return icon;
  }
};

class DeferredIconEngine : public QIconEngine {
 public:
  DeferredIconEngine(std::shared_ptr<MadeIcon> icon, bool present)
      : icon_(std::move(icon)), present_(present) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    icon_->Get().paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return icon_->Get().pixmap(size, mode, state);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                       qreal scale) override {
    // `size` counts device pixels; the icon's own pixmap() counts them before the scale.
    return icon_->Get().pixmap(size / scale, scale, mode, state);
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return icon_->Get().actualSize(size, mode, state);
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return icon_->Get().availableSizes(mode, state);
  }
  bool isNull() override { return icon_->made ? icon_->icon.isNull() : !present_; }
  QString key() const override { return QStringLiteral("quillmere-deferred"); }
  QIconEngine* clone() const override { return new DeferredIconEngine(icon_, present_); }

 private:
  std::shared_ptr<MadeIcon> icon_;
  bool present_;
};

}  // namespace

QIcon DeferredIcon(std::function<QIcon()> make, bool present) {
  auto icon = std::make_shared<MadeIcon>();
  icon->make = std::move(make);
  return QIcon(new DeferredIconEngine(std::move(icon), present));
}

}  // namespace quillmere
