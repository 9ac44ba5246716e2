// The report-style folder list: two columns, grid lines, whole-row single selection that stays
// visible without the focus, and a row order that the window can rearrange. Each row carries the
// folder it shows: its engine index, its path and its state.
#pragma once

#include <QByteArray>
#include <QIcon>
#include <QTreeWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

// The byte-wise text comparison of the sort: folds only a-z, gives a difference.
int CompareSortKeys(std::string_view first, std::string_view second);

class FolderListView : public QTreeWidget {
  Q_OBJECT

 public:
  explicit FolderListView(QWidget* parent = nullptr);

  // Called for every row whose selection the user changed, first for the row that lost it.
  std::function<void(QTreeWidgetItem* item, bool selected)> onSelectItem;
  // Called when the user asks for a row's commands (right button, the Menu key, Shift+F10):
  // `row` is the selected row (nullptr below the rows), `globalPos` where the menu goes.
  std::function<void(QTreeWidgetItem* row, const QPoint& globalPos)> onRowMenu;
  // Called when the user opens a row: a double click on it, or Enter on the selected row.
  std::function<void(QTreeWidgetItem* row)> onOpenRow;

  // The text painted in the middle of the list while it has no rows; empty: none. It is no row,
  // so that a screen reader does not read it as a folder.
  void SetEmptyText(const QString& text);
  const QString& EmptyText() const { return emptyText_; }

  // What a row stands for: the engine's item at engineIndex (as of the last rebuild), whose path
  // and state the row shows.
  struct RowFolder {
    int engineIndex = -1;
    QString path;
    bool hidden = false;
    std::string encryption;  // its backend ("kernel", "gocryptfs"); empty: not encrypted
  };

  // Where a row keeps its engine index and its state, beside the texts it shows.
  static constexpr int EngineIndexRole = Qt::UserRole;
  static constexpr int HiddenRole = Qt::UserRole + 1;
  // An encrypted row's backend, kept only on encrypted rows.
  static constexpr int EncryptionRole = Qt::UserRole + 2;

  // A row as the rebuild makes it. Its texts, engine index and state live in fields of its own
  // rather than in QTreeWidgetItem's per-column lists of variants, which cost two allocations
  // per row besides the texts: the status word is one text shared by every row that shows it, the
  // path is kept once, as UTF-8, which is also its sort key. Anything else set on it, and a
  // text that is not a plain string, is kept by QTreeWidgetItem as usual. It keeps its place
  // in the engine's order, so that the next rebuild finds it again whatever order the rows are
  // shown in.
  class Row : public QTreeWidgetItem {
   public:
    static constexpr int RowType = QTreeWidgetItem::UserType + 1;
    Row() : QTreeWidgetItem(RowType) {}

    QVariant data(int column, int role) const override;
    void setData(int column, int role, const QVariant& value) override;
    // Orders by the tree's sort column, as CompareSortKeys does.
    bool operator<(const QTreeWidgetItem& other) const override;

    // Whether its path (the second column's text) is `utf8`, without making a QString of it.
    bool ShowsPath(std::string_view utf8) const;

   private:
    friend class FolderListView;
    // Column 0 under EngineIndexRole or HiddenRole: kept in the fields below.
    static bool OwnRole(int column, int role);
    static bool TextRole(int column, int role);
    // The sort key of a text kept here; none for a text that QTreeWidgetItem keeps.
    std::optional<std::string_view> OwnKey(int column) const;
    // The sort key of any row's text: its own where it keeps one, else made into `made`.
    static std::string_view KeyOf(const QTreeWidgetItem& row, int column, QByteArray& made);
    // Tells the view about a change of a text kept here, as QTreeWidgetItem does of its own.
    void AnnounceText(int column);
    void SetPath(std::string_view utf8);
    std::string_view Path() const { return {path_.get(), pathSize_}; }
    bool HasText(int column) const { return column == 0 ? hasStatus_ : hasPath_; }
    bool TextInBase(int column) const { return column == 0 ? statusInBase_ : pathInBase_; }

    std::unique_ptr<char[]> path_;  // the second column's text, as UTF-8
    int slot_ = -1;                 // position in the engine's order at the last rebuild
    int engineIndex_ = 0;
    std::uint32_t pathSize_ = 0;
    std::uint16_t status_ = 0;    // the first column's text: its place among the status texts
    bool hasStatus_ : 1 = false;  // a text was set (an empty one too)
    bool hasPath_ : 1 = false;
    bool statusInBase_ : 1 = false;  // the text is QTreeWidgetItem's: not a plain string
    bool pathInBase_ : 1 = false;
    bool hasEngineIndex_ : 1 = false;
    bool hidden_ : 1 = false;
    bool hasHidden_ : 1 = false;
    // Whether EncryptionRole holds a backend: a refresh compares plain rows, nearly all of
    // them, by this alone.
    bool encrypted_ : 1 = false;
  };

  // The row showing `path` (as its second column's text), or nullptr.
  QTreeWidgetItem* RowShowing(const QString& path) const;

  // The status word of the first column.
  static QString StatusText(bool hidden);
  // The padlock of an encrypted row's status cell.
  static const QIcon& PadlockIcon();

  // The selected row, or nullptr.
  QTreeWidgetItem* SelectedRow() const;

  // Rebuilds the rows in place: the rows appended while it lives replace the old ones when it
  // ends, also when it ends by an exception. A row whose folder and state did not change is left
  // untouched, so that a refresh after a small change costs little more than reading the list.
  // When it ends, the rows are in the order of the last SortBy (the engine's order before any),
  // and the row of the folder (by path) that was selected before is selected again; no selection
  // event is raised, whatever changed.
  class Rebuild {
   public:
    explicit Rebuild(FolderListView& list);
    ~Rebuild();
    Rebuild(const Rebuild&) = delete;
    Rebuild& operator=(const Rebuild&) = delete;

    // The next row is the one of the engine's item at `engineIndex` as the last rebuild made
    // it, and stays as it is. False when there is no such row at this place: the item is to
    // be appended then.
    bool Keep(int engineIndex);
    // `encryption`: the folder's backend, empty when it is not encrypted.
    void Append(QStringView path, bool hidden, int engineIndex, const std::string& encryption = {});

   private:
    void RemoveUnused();
    void SelectAgain();

    FolderListView& list_;
    QList<Row*> slots_;  // the rows of the last rebuild in the engine's order; null: not ours
    QList<QTreeWidgetItem*> unused_;  // rows of the list that are none of ours
    qsizetype used_ = 0;
    QList<QTreeWidgetItem*> added_;
    std::array<bool, 2> columnChanged_{};    // a kept row's text changed in this column
    QString currentPath_;                    // the folder of the current row before, if any
    QTreeWidgetItem* currentRow_ = nullptr;  // its row, while that is still in the list
    bool currentSelected_ = false;
    const QString hiddenText_;  // translated once per rebuild, not once per row
    const QString visibleText_;
  };

  // The folder that a row stands for.
  static RowFolder FolderOf(const QTreeWidgetItem& row);
  static int EngineIndexOf(const QTreeWidgetItem& row);

  // Sorts the rows by a column, shows the sort indicator there, and keeps that order through
  // every rebuild. The selected row stays selected, and no selection event is raised.
  void SortBy(int column, bool ascending);
  // Whether SortBy was used: until then the rows are in the engine's order, with no indicator.
  bool Sorted() const { return sorted_; }
  // Puts the indicator back where the last SortBy put it (a header click moves it by itself).
  void ShowSortIndicator();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void OnSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
  void SortNow();

  bool quiet_ = false;  // true while the program itself changes the rows
  bool sorted_ = false;
  int sortColumn_ = 0;
  bool ascending_ = true;
  QString emptyText_;
  // The X11 platform turns the Menu key into a context-menu event before the key itself comes:
  // the key then must not open the menu a second time.
  bool menuKeyHandled_ = false;
};

}  // namespace quillmere
