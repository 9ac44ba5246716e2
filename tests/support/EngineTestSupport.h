// Helpers over the engine for the engine tests; trees and snapshots are in TestFiles.h.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "LinuxHidingEngine.h"
#include "OleTypes.h"
#include "TestFiles.h"

namespace quillmere::test {

namespace fs = std::filesystem;

inline std::u16string Wide(const std::string& text) {
  return std::u16string(text.begin(), text.end());
}

// Names starting with a dot directly inside folder: where hidden folders go.
inline std::vector<std::string> DotEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name[0] == '.') names.push_back(name);
  }
  return names;
}

// Thin helpers over the engine's out-values.
struct EngineCalls {
  LinuxHidingEngine& engine;

  bool Open(const std::u16string& id = u"quillmere-test") {
    VARIANT_BOOL ok = 0;
    return SUCCEEDED(engine.SetCurrentHidingEngine(id, &ok)) && ok;
  }
  bool Add(const std::string& path, VARIANT_BOOL state = 0) {
    VARIANT_BOOL ok = 0;
    return SUCCEEDED(engine.AddItem(Wide(path), state, &ok)) && ok;
  }
  bool SetState(int index, VARIANT_BOOL state) {
    VARIANT_BOOL ok = 0;
    return SUCCEEDED(engine.SetItemState(index, state, &ok)) && ok;
  }
  bool Remove(int index) {
    VARIANT_BOOL ok = 0;
    return SUCCEEDED(engine.RemoveAt(index, &ok)) && ok;
  }
  int Count() {
    std::int32_t count = -1;
    return SUCCEEDED(engine.get_ItemCount(&count)) ? count : -1;
  }
  // -1 when the state cannot be read.
  int State(int index) {
    VARIANT_BOOL ok = 0, state = 0;
    if (FAILED(engine.GetItemState(index, &state, &ok)) || !ok) return -1;
    return state;
  }
  std::u16string Path(int index) {
    VARIANT_BOOL ok = 0;
    std::u16string path;
    if (FAILED(engine.GetItemFile(index, &path, &ok)) || !ok) return u"<unreadable>";
    return path;
  }
  bool Enable() {
    VARIANT_BOOL ok = 0;
    return SUCCEEDED(engine.EnableHiding(&ok)) && ok;
  }
  bool Disable() {
    VARIANT_BOOL ok = 0;
    return SUCCEEDED(engine.DisableHiding(&ok)) && ok;
  }
  bool UnhideAll() {
    VARIANT_BOOL ok = 0;
    return SUCCEEDED(engine.UnhideAllFiles(&ok)) && ok;
  }
};

}  // namespace quillmere::test
