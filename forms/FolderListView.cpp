#include "FolderListView.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include <QSet>
#include <QSignalBlocker>

#include <algorithm>
#include <utility>
#include <vector>

#include "EncryptionTexts.h"

namespace quillmere {

namespace {

// Draws the grid lines between cells.
class GridDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // The base class paints first so that the lines lie over the cell. Each cell draws just its
  // bottom and right edges, so neighbours share one line.
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    painter->save();
    painter->setPen(option.palette.color(QPalette::Mid));
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
    painter->restore();
  }
};

// Sets a flag for a scope and puts the old value back rather than false: SortNow runs inside
// Rebuild's destructor, and its scope must leave quiet_ true for the SelectAgain that follows.
class QuietScope {
 public:
  explicit QuietScope(bool& flag) : flag_(flag), was_(flag) { flag_ = true; }
  ~QuietScope() { flag_ = was_; }

 private:
  bool& flag_;
  bool was_;
};

}  // namespace

FolderListView::FolderListView(QWidget* parent) : QTreeWidget(parent) {
  setColumnCount(2);
  setHeaderLabels({tr("Folders Status"), tr("Private Folders List")});
  header()->resizeSection(0, 120);
  header()->setStretchLastSection(true);
  // Clicks are only reported: Qt's automatic sorting stays off, and the window decides what a
  // header click does.
  header()->setSectionsClickable(true);
  header()->setSortIndicatorShown(false);
  header()->setSectionsMovable(false);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setFrameShape(QFrame::NoFrame);
  // A view does not own its delegate, so the list is made its parent.
  setItemDelegate(new GridDelegate(this));

  // The selection stays as visible without the focus as with it.
  QPalette colours = palette();
  for (auto role : {QPalette::Highlight, QPalette::HighlightedText}) {
    colours.setColor(QPalette::Inactive, role, colours.color(QPalette::Active, role));
  }
  setPalette(colours);

  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &FolderListView::OnSelectionChanged);
}

QTreeWidgetItem* FolderListView::SelectedRow() const {
  const auto rows = selectedItems();
  return rows.isEmpty() ? nullptr : rows.first();
}

// Returns the difference of the first bytes that still differ after folding, else of the lengths:
// "Bob" and "bob" give 0, "ab" and "abc" give -1. Folding goes to upper case, so "_" (95) sorts
// after "a" (folded to 65). Bytes are read as unsigned, which puts the non-ASCII bytes of UTF-8
// after ASCII.
int CompareSortKeys(std::string_view first, std::string_view second) {
  const std::size_t shorter = std::min(first.size(), second.size());
  for (std::size_t i = 0; i < shorter; ++i) {
    unsigned a = static_cast<unsigned char>(first[i]);
    unsigned b = static_cast<unsigned char>(second[i]);
    if (a == b) continue;
    if (a >= 'a' && a <= 'z') a -= 0x20;
    if (b >= 'a' && b <= 'z') b -= 0x20;
    if (a != b) return static_cast<int>(a) - static_cast<int>(b);
  }
  return static_cast<int>(first.size()) - static_cast<int>(second.size());
}

bool FolderListView::Row::OwnRole(int column, int role) {
  return column == 0 && (role == EngineIndexRole || role == HiddenRole);
}

bool FolderListView::Row::TextRole(int column, int role) {
  return (column == 0 || column == 1) && (role == Qt::DisplayRole || role == Qt::EditRole);
}

namespace {

// The status texts rows show, each kept once with its sort key, for every row that shows it: a
// list shows two or three (and their translations). A row names its text by its place here;
// place 0 is no text.
class StatusTexts {
 public:
  static constexpr std::uint16_t kFull = 0xFFFF;

  static StatusTexts& Shared() {
    static StatusTexts texts;
    return texts;
  }

  // The place of `text`, added if new; kFull once there are too many to name.
  std::uint16_t PlaceOf(const QString& text) {
    for (std::size_t i = 1; i < texts_.size(); ++i)
      if (texts_[i] == text) return static_cast<std::uint16_t>(i);
    if (texts_.size() >= kFull) return kFull;
    texts_.push_back(text);
    keys_.push_back(text.toUtf8());
    return static_cast<std::uint16_t>(texts_.size() - 1);
  }
  const QString& Text(std::uint16_t place) const { return texts_[place]; }
  std::string_view Key(std::uint16_t place) const {
    const QByteArray& key = keys_[place];
    return {key.constData(), static_cast<std::size_t>(key.size())};
  }

 private:
  std::vector<QString> texts_{QString()};
  std::vector<QByteArray> keys_{QByteArray()};
};

}  // namespace

QVariant FolderListView::Row::data(int column, int role) const {
  if (TextRole(column, role)) {
    if (TextInBase(column)) return QTreeWidgetItem::data(column, role);
    if (!HasText(column)) return {};
    if (column == 0) return StatusTexts::Shared().Text(status_);
    const std::string_view path = Path();
    return QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
  }
  if (!OwnRole(column, role)) return QTreeWidgetItem::data(column, role);
  if (role == EngineIndexRole) return hasEngineIndex_ ? QVariant(engineIndex_) : QVariant();
  return hasHidden_ ? QVariant(static_cast<bool>(hidden_)) : QVariant();
}

void FolderListView::Row::AnnounceText(int column) {
  auto* list = qobject_cast<FolderListView*>(treeWidget());
  if (list == nullptr) return;
  const QModelIndex index = list->indexFromItem(this, column);
  if (index.isValid())
    emit list->model()->dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
}

void FolderListView::Row::SetPath(std::string_view utf8) {
  // Exactly as long as the text: a conversion to UTF-8 leaves room for three bytes a character.
  path_.reset();
  if (!utf8.empty()) {
    path_ = std::make_unique_for_overwrite<char[]>(utf8.size());
    std::copy(utf8.begin(), utf8.end(), path_.get());
  }
  pathSize_ = static_cast<std::uint32_t>(utf8.size());
  hasPath_ = true;
  pathInBase_ = false;
}

void FolderListView::Row::setData(int column, int role, const QVariant& value) {
  if (TextRole(column, role)) {
    const bool plain = !value.isValid() || value.metaType() == QMetaType::fromType<QString>();
    const QString text = plain ? value.toString() : QString();
    // A path with a lone surrogate has no UTF-8 form, and a status beyond the ones that can be
    // named has no place: either stays with QTreeWidgetItem, whole.
    const std::uint16_t status =
        plain && column == 0 ? StatusTexts::Shared().PlaceOf(text) : StatusTexts::kFull;
    const bool own =
        plain && (column == 0 ? status != StatusTexts::kFull : QStringView(text).isValidUtf16());
    if (own) {
      if (!TextInBase(column) && HasText(column) == value.isValid() && data(column, role) == value)
        return;
      if (TextInBase(column)) {
        // Told once, below, as one change.
        const QSignalBlocker quiet(treeWidget() != nullptr ? treeWidget()->model() : nullptr);
        QTreeWidgetItem::setData(column, role, QVariant());
      }
      if (column == 0) {
        status_ = status;
        statusInBase_ = false;
        hasStatus_ = value.isValid();
      } else {
        const QByteArray utf8 = text.toUtf8();
        SetPath({utf8.constData(), static_cast<std::size_t>(utf8.size())});
        hasPath_ = value.isValid();
      }
      AnnounceText(column);
      return;
    }
    if (column == 0) {
      status_ = 0;
      hasStatus_ = false;
      statusInBase_ = true;
    } else {
      SetPath({});
      hasPath_ = false;
      pathInBase_ = true;
    }
    QTreeWidgetItem::setData(column, role, value);
    return;
  }
  if (OwnRole(column, role)) {
    if (data(column, role) == value) return;
    if (role == EngineIndexRole) {
      hasEngineIndex_ = value.isValid();
      engineIndex_ = value.toInt();
    } else {
      hasHidden_ = value.isValid();
      hidden_ = value.toBool();
    }
    emitDataChanged();  // as the item's own storage would tell its view
    return;
  }
  if (column == 0 && role == EncryptionRole) encrypted_ = value.isValid();
  QTreeWidgetItem::setData(column, role, value);
}

std::optional<std::string_view> FolderListView::Row::OwnKey(int column) const {
  if ((column != 0 && column != 1) || TextInBase(column)) return std::nullopt;
  if (!HasText(column)) return std::string_view();
  return column == 0 ? StatusTexts::Shared().Key(status_) : Path();
}

bool FolderListView::Row::ShowsPath(std::string_view utf8) const {
  if (pathInBase_) {
    const QByteArray mine = text(1).toUtf8();
    return std::string_view(mine.constData(), static_cast<std::size_t>(mine.size())) == utf8;
  }
  return hasPath_ && Path() == utf8;
}

std::string_view FolderListView::Row::KeyOf(const QTreeWidgetItem& row, int column,
                                            QByteArray& made) {
  if (row.type() == RowType) {
    if (const auto key = static_cast<const Row&>(row).OwnKey(column)) return *key;
  }
  made = row.text(column).toUtf8();
  return {made.constData(), static_cast<std::size_t>(made.size())};
}

bool FolderListView::Row::operator<(const QTreeWidgetItem& other) const {
  const QTreeWidget* tree = treeWidget();
  const int column = tree != nullptr ? tree->sortColumn() : 0;
  // The keys of the texts kept here are made once, when set: a sort encodes no row at every
  // comparison.
  QByteArray mine, theirs;
  return CompareSortKeys(KeyOf(*this, column, mine), KeyOf(other, column, theirs)) < 0;
}

QTreeWidgetItem* FolderListView::RowShowing(const QString& path) const {
  const QByteArray utf8 = path.toUtf8();
  const bool exact = QStringView(path).isValidUtf16();
  for (int i = 0, count = topLevelItemCount(); i < count; ++i) {
    QTreeWidgetItem* row = topLevelItem(i);
    // Rows compare their UTF-8 paths: no QString is made for each row.
    const bool shows = exact && row->type() == Row::RowType
                           ? static_cast<const Row*>(row)->ShowsPath(
                                 {utf8.constData(), static_cast<std::size_t>(utf8.size())})
                           : row->text(1) == path;
    if (shows) return row;
  }
  return nullptr;
}

FolderListView::Rebuild::Rebuild(FolderListView& list)
    : list_(list), hiddenText_(StatusText(true)), visibleText_(StatusText(false)) {
  QuietScope quiet(list_.quiet_);
  if (QTreeWidgetItem* selected = list_.SelectedRow()) {
    currentPath_ = selected->text(1);
    currentRow_ = selected;
    currentSelected_ = true;
  } else if (QTreeWidgetItem* current = list_.currentItem()) {
    currentPath_ = current->text(1);
    currentRow_ = current;
  }
  list_.clearSelection();
  list_.setCurrentItem(nullptr, 0, QItemSelectionModel::NoUpdate);
  // The rows of the last rebuild, put back in the engine's order whatever order they show in.
  const int count = list_.topLevelItemCount();
  slots_.resize(count, nullptr);
  for (int i = 0; i < count; ++i) {
    QTreeWidgetItem* item = list_.topLevelItem(i);
    if (item->type() == Row::RowType) {
      auto* row = static_cast<Row*>(item);
      if (row->slot_ >= 0 && row->slot_ < count && slots_[row->slot_] == nullptr) {
        slots_[row->slot_] = row;
        continue;
      }
    }
    unused_.append(item);
  }
  // The rows that stay are changed in place with the model silent, then announced at once.
  list_.model()->blockSignals(true);
}

QString FolderListView::StatusText(bool hidden) {
  return hidden ? tr("Hidden") : tr("Visible");
}

const QIcon& FolderListView::PadlockIcon() {
  static const QIcon padlock = [] {
    QIcon icon;
    for (const int size : {16, 32})
      icon.addFile(QStringLiteral(":/pictures/padlock-%1.png").arg(size), QSize(size, size));
    return icon;
  }();
  return padlock;
}

namespace {
// The padlock, and the backend in the tooltip and for screen readers; nothing on a plain row.
void ShowEncryption(QTreeWidgetItem& row, const std::string& encryption) {
  if (encryption.empty()) {
    row.setData(0, FolderListView::EncryptionRole, QVariant());
    row.setIcon(0, QIcon());
    row.setToolTip(0, QString());
    row.setData(0, Qt::AccessibleDescriptionRole, QVariant());
    return;
  }
  const QString status = EncryptionTexts::Status(encryption);
  row.setData(0, FolderListView::EncryptionRole, QString::fromStdString(encryption));
  row.setIcon(0, FolderListView::PadlockIcon());
  row.setToolTip(0, status);
  row.setData(0, Qt::AccessibleDescriptionRole, status);
}
}  // namespace

bool FolderListView::Rebuild::Keep(int engineIndex) {
  Row* row = used_ < slots_.size() ? slots_[used_] : nullptr;
  if (row == nullptr || !row->hasEngineIndex_ || row->engineIndex_ != engineIndex) return false;
  row->slot_ = static_cast<int>(used_);
  ++used_;
  return true;
}

void FolderListView::Rebuild::Append(QStringView path, bool hidden, int engineIndex,
                                     const std::string& encryption) {
  const QString& status = hidden ? hiddenText_ : visibleText_;
  Row* row = used_ < slots_.size() ? slots_[used_] : nullptr;
  const QByteArray converted = path.toUtf8();
  const std::string_view utf8(converted.constData(), static_cast<std::size_t>(converted.size()));
  if (row == nullptr) {
    row = new Row;
    row->setText(0, status);
    row->SetPath(utf8);
    row->setData(0, EngineIndexRole, engineIndex);
    row->setData(0, HiddenRole, hidden);
    if (!encryption.empty()) ShowEncryption(*row, encryption);
    added_.append(row);
  } else {
    // Only what differs is written: most rows of a refresh are as they were.
    if (row->text(0) != status) {
      row->setText(0, status);
      columnChanged_[0] = true;
    }
    if (!row->ShowsPath(utf8)) {
      row->SetPath(utf8);
      columnChanged_[1] = true;
    }
    if (row->data(0, EngineIndexRole).toInt() != engineIndex) {
      row->setData(0, EngineIndexRole, engineIndex);
    }
    if (row->data(0, HiddenRole).toBool() != hidden) row->setData(0, HiddenRole, hidden);
    if (row->encrypted_ != !encryption.empty() ||
        (row->encrypted_ && row->data(0, EncryptionRole).toString().toStdString() != encryption)) {
      // Set with the model silent: the change is announced with the others at the end.
      ShowEncryption(*row, encryption);
      columnChanged_[0] = true;
    }
  }
  row->slot_ = static_cast<int>(used_);
  ++used_;
}

FolderListView::Rebuild::~Rebuild() {
  QuietScope quiet(list_.quiet_);
  QAbstractItemModel* model = list_.model();
  model->blockSignals(false);
  const int shown = list_.topLevelItemCount();
  if ((columnChanged_[0] || columnChanged_[1]) && shown > 0) {
    emit model->dataChanged(model->index(0, 0), model->index(shown - 1, 1));
  }
  for (qsizetype slot = used_; slot < slots_.size(); ++slot) {
    if (slots_[slot] != nullptr) unused_.append(slots_[slot]);
  }
  const bool removed = !unused_.isEmpty();
  if (unused_.contains(currentRow_)) currentRow_ = nullptr;
  RemoveUnused();
  list_.addTopLevelItems(added_);
  // Kept rows whose sort key did not change are still in order among themselves.
  if (list_.sorted_ && (removed || !added_.isEmpty() ||
                        columnChanged_[static_cast<std::size_t>(list_.sortColumn_)])) {
    list_.SortNow();
  }
  SelectAgain();
}

void FolderListView::Rebuild::RemoveUnused() {
  if (unused_.isEmpty()) return;
  // Not clear(): a reset of the model would also reset the header's columns.
  if (unused_.size() == list_.topLevelItemCount()) {
    qDeleteAll(list_.invisibleRootItem()->takeChildren());
    return;
  }
  // Taking a row out one at a time searches the list for it each time.
  if (unused_.size() <= 16) {
    for (QTreeWidgetItem* row : unused_)
      delete list_.takeTopLevelItem(list_.indexOfTopLevelItem(row));
    return;
  }
  // Detaches all rows at once, drops the unwanted by hash lookup and puts the rest back in their
  // former order.
  const QSet<QTreeWidgetItem*> gone(unused_.begin(), unused_.end());
  QList<QTreeWidgetItem*> rows = list_.invisibleRootItem()->takeChildren();
  rows.removeIf([&gone](QTreeWidgetItem* row) { return gone.contains(row); });
  qDeleteAll(gone);
  list_.addTopLevelItems(rows);
}

void FolderListView::Rebuild::SelectAgain() {
  if (currentPath_.isNull()) return;
  // Mostly the row is still there, showing the same folder.
  QTreeWidgetItem* row = currentRow_ != nullptr && currentRow_->text(1) == currentPath_
                             ? currentRow_
                             : list_.RowShowing(currentPath_);
  if (row == nullptr) return;
  list_.setCurrentItem(row, 0,
                       currentSelected_
                           ? QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows
                           : QItemSelectionModel::NoUpdate);
}

FolderListView::RowFolder FolderListView::FolderOf(const QTreeWidgetItem& row) {
  return {EngineIndexOf(row), row.text(1), row.data(0, HiddenRole).toBool(),
          row.data(0, EncryptionRole).toString().toStdString()};
}

int FolderListView::EngineIndexOf(const QTreeWidgetItem& row) {
  const QVariant index = row.data(0, EngineIndexRole);
  // Tells a row without a stored index from index 0, which toInt alone would return for both.
  return index.isValid() ? index.toInt() : -1;
}

void FolderListView::SortBy(int column, bool ascending) {
  sorted_ = true;
  // Kept within 0 and 1 because Rebuild uses it as an index into columnChanged_; a column of 5
  // sorts by 1.
  sortColumn_ = std::clamp(column, 0, 1);
  ascending_ = ascending;
  SortNow();
}

void FolderListView::SortNow() {
  QuietScope quiet(quiet_);
  header()->setSortIndicatorShown(true);
  // Qt's own sort keeps the selection and the current row, and moves the rows without taking
  // them out of the list; the rows' keys make each comparison cheap.
  sortItems(sortColumn_, ascending_ ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void FolderListView::ShowSortIndicator() {
  header()->setSortIndicatorShown(sorted_);
  if (sorted_) {
    header()->setSortIndicator(sortColumn_, ascending_ ? Qt::AscendingOrder : Qt::DescendingOrder);
  }
}

void FolderListView::mousePressEvent(QMouseEvent* event) {
  // A click below the rows takes the selection away.
  if (!indexAt(event->position().toPoint()).isValid()) clearSelection();
  QTreeWidget::mousePressEvent(event);
}

void FolderListView::mouseDoubleClickEvent(QMouseEvent* event) {
  QTreeWidget::mouseDoubleClickEvent(event);
  if (event->button() != Qt::LeftButton || !onOpenRow) return;
  QTreeWidgetItem* row = itemAt(event->position().toPoint());
  // The first click of the two selected it; a double click elsewhere opens nothing.
  if (row != nullptr && row == SelectedRow()) onOpenRow(row);
}

void FolderListView::keyPressEvent(QKeyEvent* event) {
  const bool menuKey = event->key() == Qt::Key_Menu && event->modifiers() == Qt::NoModifier;
  const bool shiftF10 = event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier;
  if (menuKey && std::exchange(menuKeyHandled_, false)) {
    event->accept();
    return;
  }
  if (menuKey || shiftF10) {
    QContextMenuEvent fromKeyboard(QContextMenuEvent::Keyboard, QPoint(), QCursor::pos(),
                                   event->modifiers());
    contextMenuEvent(&fromKeyboard);
    menuKeyHandled_ = false;
    event->accept();
    return;
  }
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && event->modifiers() == Qt::NoModifier && onOpenRow && SelectedRow() != nullptr) {
    onOpenRow(SelectedRow());
    event->accept();
    return;
  }
  QTreeWidget::keyPressEvent(event);
}

void FolderListView::contextMenuEvent(QContextMenuEvent* event) {
  event->accept();
  if (!onRowMenu) return;
  QPoint globalPos = event->globalPos();
  if (event->reason() == QContextMenuEvent::Keyboard) {
    menuKeyHandled_ = event->spontaneous();
    // From the keyboard the menu opens at the selected row, not wherever the mouse is.
    const QTreeWidgetItem* row = SelectedRow();
    const QRect place = row != nullptr ? visualItemRect(row) : QRect(QPoint(0, 0), QSize(0, 0));
    globalPos = viewport()->mapToGlobal(QPoint(place.left() + 8, place.bottom()));
  } else {
    // The right button selected the row under it, or took the selection away below the rows.
    const QPoint inView = viewport()->mapFromGlobal(globalPos);
    if (itemAt(inView) == nullptr) clearSelection();
  }
  onRowMenu(SelectedRow(), globalPos);
}

void FolderListView::SetEmptyText(const QString& text) {
  if (text == emptyText_) return;
  emptyText_ = text;
  viewport()->update();
}

void FolderListView::paintEvent(QPaintEvent* event) {
  QTreeWidget::paintEvent(event);
  if (emptyText_.isEmpty() || topLevelItemCount() > 0) return;
  QPainter painter(viewport());
  painter.setPen(palette().color(QPalette::PlaceholderText));
  const QRect area = viewport()->rect().adjusted(16, 16, -16, -16);
  painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, emptyText_);
}

void FolderListView::OnSelectionChanged(const QItemSelection& selected,
                                        const QItemSelection& deselected) {
  if (quiet_ || !onSelectItem) return;
  auto report = [this](const QItemSelection& range, bool isSelected) {
    // The range holds an index for both columns of a row; taking column 0 reports the row once.
    for (const QModelIndex& index : range.indexes()) {
      if (index.column() == 0) onSelectItem(itemFromIndex(index), isSelected);
    }
  };
  report(deselected, false);
  report(selected, true);
}

}  // namespace quillmere
