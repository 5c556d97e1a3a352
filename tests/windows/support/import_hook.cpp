/*
 * While an ImportHook lives, the entries in this program's import address table for one named
 * function point at a replacement. import_slots walks the main module's import descriptors. It
 * matches names in each descriptor's name table and takes the address slot at the same position in
 * the parallel address table. The constructor saves the first slot's current address as the
 * original, then overwrites every slot. The destructor writes that single saved address back into
 * all of them.
 */
#include "windows/support/import_hook.hpp"

#include <cstring>

namespace {

// Every import-table slot of this program that names the function.
std::vector<void**> import_slots(const char* function) {
  std::vector<void**> slots;
  auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  // A module with no import directory yields no slots, so installed() reports false.
  if (imports.VirtualAddress == 0) return slots;
  for (auto* library = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       library->Name != 0; ++library) {
    // Without a name table there is nothing to compare names against, so the descriptor is
    // skipped.
    if (library->OriginalFirstThunk == 0) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->OriginalFirstThunk);
    auto* addresses = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++addresses) {
      // Ordinal imports carry no name.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto* by_name = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), function) == 0) {
        // Every match is kept, so a function imported through several descriptors is replaced in
        // each.
        slots.push_back(reinterpret_cast<void**>(&addresses->u1.Function));
      }
    }
  }
  return slots;
}

void write_slot(void** slot, void* value) {
  DWORD protection = 0;
  // The old protection is saved here and restored after the store.
  VirtualProtect(slot, sizeof(*slot), PAGE_READWRITE, &protection);
  *slot = value;
  VirtualProtect(slot, sizeof(*slot), protection, &protection);
}

}  // namespace

ImportHook::ImportHook(const char* function, void* replacement) : slots_(import_slots(function)) {
  if (slots_.empty()) return;
  original_ = *slots_.front();
  for (void** slot : slots_) write_slot(slot, replacement);
}

ImportHook::~ImportHook() {
  for (void** slot : slots_) write_slot(slot, original_);
}
