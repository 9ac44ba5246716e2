// The report-style folder list: two columns, grid lines, whole-row single selection that stays
// visible without the focus, and a row order that the window can rearrange. Each row carries the
// folder it shows: its engine index, its path and its state.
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

  // What a row stands for: the engine's item at engineIndex (as of the last rebuild), whose path
  // and state the row shows.
  struct RowFolder {
    int engineIndex = -1;
    QString path;
    bool hidden = false;
  };

  // Where a row keeps its engine index and its state, beside the texts it shows.
  static constexpr int EngineIndexRole = Qt::UserRole;
  static constexpr int HiddenRole = Qt::UserRole + 1;

  // The status word of the first column.
  static QString StatusText(bool hidden);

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

    void Append(const QString& path, bool hidden, int engineIndex);

   private:
    FolderListView& list_;
    qsizetype kept_;  // rows that were there before
    qsizetype used_ = 0;
    QList<QTreeWidgetItem*> added_;
    const QString hiddenText_;  // translated once per rebuild, not once per row
    const QString visibleText_;
  };

  // The folder that a row stands for.
  static RowFolder FolderOf(const QTreeWidgetItem& row);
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
