// The main window's list over the real engine: RefreshList with 10,000 stored folders, as it is
// and right after another process changed the store, against filling the same list with 10,000
// prepared rows, and a sort by path by a header click (on the list's own rows, as RefreshList
// makes them) against QTreeWidget::sortItems on plain rows with the same texts. Each ratio is
// printed at the end of the run.
//
// The window is never shown: showing it would run the start-up password gate. Both sides of
// each ratio work on the same hidden FolderListView.
#include <sys/wait.h>
#include <unistd.h>

#include <QList>
#include <QString>
#include <QTreeWidgetItem>
#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "Application.h"
#include "ApplicationId.h"
#include "BenchFolders.h"
#include "FolderListView.h"
#include "LinuxHidingEngine.h"
#include "RatioReporter.h"
#include "Unit1.h"

namespace {

using quillmere::TForm1;
namespace bench = quillmere::bench;

constexpr int kRows = 10000;

// Another process with its own engine session on the store: on each request it hides or shows
// the first folder, so that the window's next refresh must find what changed.
class OtherProcess {
 public:
  explicit OtherProcess(const std::filesystem::path& store) {
    int requests[2], answers[2];
    if (::pipe(requests) != 0 || ::pipe(answers) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      ::close(requests[1]);
      ::close(answers[0]);
      ::_exit(Serve(store, requests[0], answers[1]));
    }
    ::close(requests[0]);
    ::close(answers[1]);
    requests_ = requests[1];
    answers_ = answers[0];
  }
  ~OtherProcess() {
    ::close(requests_);  // the child ends when it reads the end of its requests
    ::close(answers_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  OtherProcess(const OtherProcess&) = delete;
  OtherProcess& operator=(const OtherProcess&) = delete;

  // Returns once the change is in the store.
  void Change() {
    char request = 'c', answer = 0;
    if (::write(requests_, &request, 1) != 1 || ::read(answers_, &answer, 1) != 1 ||
        answer != '+') {
      throw std::runtime_error("the other process could not change the store");
    }
  }

 private:
  static int Serve(const std::filesystem::path& store, int requests, int answers) {
    quillmere::LinuxHidingEngine engine(store);
    quillmere::VARIANT_BOOL ok = quillmere::VARIANT_FALSE;
    const bool open = quillmere::SUCCEEDED(
                          engine.SetCurrentHidingEngine(quillmere::kQuillmereApplicationId, &ok)) &&
                      ok;
    quillmere::VARIANT_BOOL hidden = 0;
    for (char request; ::read(requests, &request, 1) == 1;) {
      std::int32_t count = 0;
      hidden = hidden != 0 ? 0 : 1;
      const bool done = open && quillmere::SUCCEEDED(engine.get_ItemCount(&count)) && count > 0 &&
                        quillmere::SUCCEEDED(engine.SetItemState(0, hidden, &ok)) && ok;
      const char answer = done ? '+' : '-';
      if (::write(answers, &answer, 1) != 1) return 1;
    }
    return 0;
  }

  pid_t pid_ = -1;
  int requests_ = -1;
  int answers_ = -1;
};

struct Row {
  QString state;
  QString path;
  int engineIndex;
  bool hidden;
};

// The window over a real store of kRows folders, built once for the whole run.
struct Fixture {
  bench::ScratchFolder scratch{"quillmere-forms-bench"};
  std::vector<Row> rows;          // what the window shows, in the engine's order
  std::vector<Row> shuffledRows;  // the same rows in a fixed random order
  std::unique_ptr<TForm1> form;
  std::unique_ptr<OtherProcess> other;

  Fixture() {
    bench::Note("creating " + std::to_string(kRows) + " folders");
    const auto folders = bench::MakeFolderTree(scratch.path() / "tree", kRows);
    const auto store = scratch.path() / "store";
    bench::FillStore(store, quillmere::kQuillmereApplicationId, folders);
    form = std::make_unique<TForm1>(std::make_unique<quillmere::LinuxHidingEngine>(store));
    form->Unlock();  // as the password gate does: the list is filled only then
    for (int i = 0; i < form->hidelist->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* item = form->hidelist->topLevelItem(i);
      const auto folder = quillmere::FolderListView::FolderOf(*item);
      rows.push_back({item->text(0), folder.path, folder.engineIndex, folder.hidden});
    }
    if (rows.size() != folders.size()) {
      throw std::runtime_error("the window shows " + std::to_string(rows.size()) +
                               " rows, the store holds " + std::to_string(folders.size()));
    }
    shuffledRows = rows;
    std::shuffle(shuffledRows.begin(), shuffledRows.end(), std::mt19937(7));
    other = std::make_unique<OtherProcess>(store);
  }
};

std::optional<Fixture>& TheFixture() {
  static std::optional<Fixture> fixture;
  return fixture;
}

// Repetitions interleaved with the baseline's, and their median.
void Configure(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
}

Fixture* GetFixture(benchmark::State& state) {
  auto& fixture = TheFixture();
  try {
    if (!fixture) fixture.emplace();
    return &*fixture;
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return nullptr;
  }
}

// Rows with the texts and data RefreshList gives them, prepared ahead: plain tree rows, or the
// list's own rows (which keep their sort keys) as RefreshList makes them.
QList<QTreeWidgetItem*> PrepareRows(const std::vector<Row>& rows, bool listRows = false) {
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(rows.size()));
  for (const Row& row : rows) {
    QTreeWidgetItem* item = listRows ? new quillmere::FolderListView::Row : new QTreeWidgetItem;
    item->setText(0, row.state);
    item->setText(1, row.path);
    item->setData(0, quillmere::FolderListView::EngineIndexRole, row.engineIndex);
    item->setData(0, quillmere::FolderListView::HiddenRole, row.hidden);
    items.append(item);
  }
  return items;
}

void BM_RefreshList_RealEngine_10k(benchmark::State& state) {
  Fixture* f = GetFixture(state);
  if (f == nullptr) return;
  for (auto _ : state) f->form->RefreshList();
  if (f->form->hidelist->topLevelItemCount() != kRows) state.SkipWithError("rows lost");
}
BENCHMARK(BM_RefreshList_RealEngine_10k)->Apply(Configure);

// As the list watch does it: another process has just changed one folder of the store; the
// engine reads that row again, and the window changes that row alone.
void BM_RefreshList_AfterChangeElsewhere_10k(benchmark::State& state) {
  Fixture* f = GetFixture(state);
  if (f == nullptr) return;
  for (auto _ : state) {
    state.PauseTiming();
    try {
      f->other->Change();
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      break;
    }
    state.ResumeTiming();
    f->form->RefreshList();
  }
  if (f->form->hidelist->topLevelItemCount() != kRows) state.SkipWithError("rows lost");
}
BENCHMARK(BM_RefreshList_AfterChangeElsewhere_10k)->Apply(Configure);

void BM_FillPreparedRows_10k(benchmark::State& state) {
  Fixture* f = GetFixture(state);
  if (f == nullptr) return;
  for (auto _ : state) {
    state.PauseTiming();
    const QList<QTreeWidgetItem*> items = PrepareRows(f->rows);
    state.ResumeTiming();
    // Replaces the 10,000 rows already there, as RefreshList does.
    f->form->hidelist->clear();
    f->form->hidelist->addTopLevelItems(items);
  }
}
BENCHMARK(BM_FillPreparedRows_10k)->Apply(Configure);

// Where RefreshList's time goes beyond the filling: the engine calls alone, and making the rows.
void BM_EngineReadOnly_10k(benchmark::State& state) {
  Fixture* f = GetFixture(state);
  if (f == nullptr) return;
  auto& engine = *f->form->hf;
  for (auto _ : state) {
    const std::int32_t count = engine.ItemCount();
    for (std::int32_t i = 0; i < count; ++i) {
      quillmere::WideString path;
      quillmere::VARIANT_BOOL hidden = 0;
      benchmark::DoNotOptimize(engine.GetItemFile(i, path));
      benchmark::DoNotOptimize(engine.GetItemState(i, hidden));
    }
  }
}
BENCHMARK(BM_EngineReadOnly_10k)->Apply(Configure);

// The engine calls alone right after another process changed the store: the reload of the list.
void BM_EngineReadOnly_AfterChangeElsewhere_10k(benchmark::State& state) {
  Fixture* f = GetFixture(state);
  if (f == nullptr) return;
  auto& engine = *f->form->hf;
  for (auto _ : state) {
    state.PauseTiming();
    f->other->Change();
    state.ResumeTiming();
    const std::int32_t count = engine.ItemCount();
    for (std::int32_t i = 0; i < count; ++i) {
      quillmere::WideString path;
      quillmere::VARIANT_BOOL hidden = 0;
      benchmark::DoNotOptimize(engine.GetItemFile(i, path));
      benchmark::DoNotOptimize(engine.GetItemState(i, hidden));
    }
  }
}
BENCHMARK(BM_EngineReadOnly_AfterChangeElsewhere_10k)->Apply(Configure);

void BM_MakeRowsOnly_10k(benchmark::State& state) {
  Fixture* f = GetFixture(state);
  if (f == nullptr) return;
  for (auto _ : state) {
    QList<QTreeWidgetItem*> items = PrepareRows(f->rows);
    state.PauseTiming();
    qDeleteAll(items);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MakeRowsOnly_10k)->Apply(Configure);

// Puts the same 10,000 rows, in the same random order, into the list before each sort.
void PrepareUnsortedList(Fixture& f, bool listRows) {
  f.form->hidelist->clear();
  f.form->hidelist->addTopLevelItems(PrepareRows(f.shuffledRows, listRows));
}

void BM_SortByPath_HeaderClick_10k(benchmark::State& state) {
  Fixture* f = GetFixture(state);
  if (f == nullptr) return;
  for (auto _ : state) {
    state.PauseTiming();
    PrepareUnsortedList(*f, true);  // the rows as the window makes them
    quillmere::SortColumn = 0;      // so that the click on the path column sorts ascending
    state.ResumeTiming();
    f->form->hidelistColumnClick(1);
  }
  if (!quillmere::SortAscending) state.SkipWithError("the click did not sort ascending");
}
BENCHMARK(BM_SortByPath_HeaderClick_10k)->Apply(Configure);

void BM_SortByPath_QtSortItems_10k(benchmark::State& state) {
  Fixture* f = GetFixture(state);
  if (f == nullptr) return;
  for (auto _ : state) {
    state.PauseTiming();
    PrepareUnsortedList(*f, false);  // plain rows, compared by Qt
    state.ResumeTiming();
    f->form->hidelist->sortItems(1, Qt::AscendingOrder);
  }
}
BENCHMARK(BM_SortByPath_QtSortItems_10k)->Apply(Configure);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (!bench::InitializeBenchmarks(argc, argv)) return 1;
  bool met = true;
  {
    quillmere::TApplication application;
    application.SetTitle(QStringLiteral("Quillmere"));
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    met = reporter.PrintRatios({
        {"RefreshList, real engine, 10,000 items / filling 10,000 prepared rows",
         "BM_RefreshList_RealEngine_10k", "BM_FillPreparedRows_10k", 1.5, "", true},
        {"RefreshList after another process changed the store / filling 10,000 prepared rows",
         "BM_RefreshList_AfterChangeElsewhere_10k", "BM_FillPreparedRows_10k", 1.2, "", true},
        {"Sort 10,000 rows by path, header click / QTreeWidget::sortItems",
         "BM_SortByPath_HeaderClick_10k", "BM_SortByPath_QtSortItems_10k", 1.0, "", true},
    });
    TheFixture().reset();  // the window goes before the application object
  }
  benchmark::Shutdown();
  return met ? 0 : 2;
}
