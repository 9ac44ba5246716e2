#include "FolderListView.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>

namespace quillmere {

namespace {

// Draws the grid lines between cells.
class GridDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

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

FolderListView::Rebuild::Rebuild(FolderListView& list)
    : list_(list),
      kept_(list.topLevelItemCount()),
      hiddenText_(StatusText(true)),
      visibleText_(StatusText(false)) {
  QuietScope quiet(list_.quiet_);
  list_.clearSelection();
  list_.setCurrentItem(nullptr, 0, QItemSelectionModel::NoUpdate);
  // The rows that stay are changed in place with the model silent, then announced at once.
  list_.model()->blockSignals(true);
}

QString FolderListView::StatusText(bool hidden) {
  return hidden ? tr("Hidden") : tr("Visible");
}

void FolderListView::Rebuild::Append(const QString& path, bool hidden, int engineIndex) {
  QTreeWidgetItem* row;
  if (used_ < kept_) {
    row = list_.topLevelItem(static_cast<int>(used_));
  } else {
    row = new QTreeWidgetItem;
    added_.append(row);
  }
  ++used_;
  row->setText(0, hidden ? hiddenText_ : visibleText_);
  row->setText(1, path);
  row->setData(0, EngineIndexRole, engineIndex);
  row->setData(0, HiddenRole, hidden);
}

FolderListView::Rebuild::~Rebuild() {
  QuietScope quiet(list_.quiet_);
  QAbstractItemModel* model = list_.model();
  model->blockSignals(false);
  const qsizetype changed = std::min(used_, kept_);
  if (changed > 0) {
    emit model->dataChanged(model->index(0, 0), model->index(static_cast<int>(changed) - 1, 1));
  }
  for (qsizetype row = kept_ - 1; row >= used_; --row) {
    delete list_.takeTopLevelItem(static_cast<int>(row));
  }
  list_.addTopLevelItems(added_);
}

FolderListView::RowFolder FolderListView::FolderOf(const QTreeWidgetItem& row) {
  return {EngineIndexOf(row), row.text(1), row.data(0, HiddenRole).toBool()};
}

int FolderListView::EngineIndexOf(const QTreeWidgetItem& row) {
  const QVariant index = row.data(0, EngineIndexRole);
  return index.isValid() ? index.toInt() : -1;
}

void FolderListView::SortRows(const std::function<bool(QTreeWidgetItem*, QTreeWidgetItem*)>& less) {
  QuietScope quiet(quiet_);
  QTreeWidgetItem* selected = SelectedRow();
  QList<QTreeWidgetItem*> rows = invisibleRootItem()->takeChildren();
  std::stable_sort(rows.begin(), rows.end(), less);
  addTopLevelItems(rows);
  if (selected != nullptr) {
    selectionModel()->setCurrentIndex(
        indexFromItem(selected), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
}

void FolderListView::mousePressEvent(QMouseEvent* event) {
  // A click below the rows takes the selection away.
  if (!indexAt(event->position().toPoint()).isValid()) clearSelection();
  QTreeWidget::mousePressEvent(event);
}

void FolderListView::OnSelectionChanged(const QItemSelection& selected,
                                        const QItemSelection& deselected) {
  if (quiet_ || !onSelectItem) return;
  auto report = [this](const QItemSelection& range, bool isSelected) {
    for (const QModelIndex& index : range.indexes()) {
      if (index.column() == 0) onSelectItem(itemFromIndex(index), isSelected);
    }
  };
  report(deselected, false);
  report(selected, true);
}

}  // namespace quillmere
