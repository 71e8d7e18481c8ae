// The name table's string objects.
#include "launcher/names.h"

namespace core {

namespace {

#define CORE_NAME_ENTRY(index, literal, interned) {literal, sizeof(literal) - 1, interned},
const StringEntry kNameEntries[kNameCount] = {CORE_NAME_TABLE(CORE_NAME_ENTRY)};
#undef CORE_NAME_ENTRY

}  // namespace

int make_names(ModuleState *state) {
  return make_strings(kNameEntries, kNameCount, state->program);
}

}  // namespace core
