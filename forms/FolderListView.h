// The report-style folder list: two columns, grid lines, whole-row single selection that stays
// visible without the focus, and a row order that the window can rearrange.
#pragma once

#include <QTreeWidget>

#include <functional>

namespace quillmere {

class FolderListView : public QTreeWidget {
  Q_OBJECT

 public:
  explicit FolderListView(QWidget* parent = nullptr);

  // Called for every row whose selection the user changed, first for the row that lost it.
  std::function<void(QTreeWidgetItem* item, bool selected)> onSelectItem;

  // The selected row, or nullptr.
  QTreeWidgetItem* SelectedRow() const;

  // Replaces every row, raising no selection event and leaving no row selected.
  void ReplaceRows(const QList<QTreeWidgetItem*>& rows);

  // Reorders the rows by `less`; the selected row stays selected, and no selection event is
  // raised.
  void SortRows(const std::function<bool(QTreeWidgetItem*, QTreeWidgetItem*)>& less);

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void OnSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);

  bool quiet_ = false;  // true while the program itself changes the rows
};

}  // namespace quillmere
