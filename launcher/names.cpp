// The name table's string objects.
#include "launcher/names.h"

#include "module/state.h"

namespace core {

// The slots are null until make_names has filled them.
PyObject *names[kNameCount];

namespace {

// sizeof counts the closing null byte, so one is taken off: "-v" gets length 2.
#define CORE_NAME_ENTRY(index, literal, interned) {literal, sizeof(literal) - 1, interned},
const StringEntry kNameEntries[kNameCount] = {CORE_NAME_TABLE(CORE_NAME_ENTRY)};
#undef CORE_NAME_ENTRY

}  // namespace

int make_names() { return make_strings(kNameEntries, kNameCount, names); }

}  // namespace core
