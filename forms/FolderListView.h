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

  // Rebuilds the rows in place: the rows appended while it lives replace the old ones when it
  // ends, also when it ends by an exception. Old rows are reused in place, so that a refresh
  // of a long list costs little more than reading it. No selection event is raised and no row is
  // left selected.
  class Rebuild {
   public:
    explicit Rebuild(FolderListView& list);
    ~Rebuild();
    Rebuild(const Rebuild&) = delete;
    Rebuild& operator=(const Rebuild&) = delete;

    void Append(const QString& status, const QString& path, int engineIndex);

   private:
    FolderListView& list_;
    qsizetype kept_;  // rows that were there before
    qsizetype used_ = 0;
    QList<QTreeWidgetItem*> added_;
  };

  // The engine index that a row stands for.
  static int EngineIndexOf(const QTreeWidgetItem& row);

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
