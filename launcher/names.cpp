// The name table's string objects.
#include "launcher/names.h"

namespace core {

int make_names(ModuleState *state) {
  return make_strings(name_table::kTable.entries, kNameCount, state->program);
}

}  // namespace core
