// The name table's string objects.
#include "launcher/names.h"

#include "module/state.h"

namespace core {

PyObject *names[kNameCount];

int make_names() { return make_strings(name_table::kTable.entries, kNameCount, names); }

}  // namespace core
