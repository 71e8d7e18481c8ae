// The name table: every module name, attribute name, keyword, option word and
// message text that the launcher uses, as one string object each, all made at
// initialisation. The names of the engine's packages, classes and entry
// points come from the engine contract (launcher/engine.h), those of the
// modes from its mode table.
//
// Identifier-shaped strings are interned, so that attribute and dictionary
// lookups meet the same objects; message texts, the hyphenated option words
// and the archive file name are plain strings.
#ifndef CORE_LAUNCHER_NAMES_H
#define CORE_LAUNCHER_NAMES_H

#include <Python.h>

#include "launcher/engine.h"
#include "module/state.h"

namespace core {

// The entries that the launcher's code names by index.
//  X(index, literal, interned)
#define CORE_NAME_TABLE(X)                                          \
  X(kPycompatArchive, "pycompat27.pyd", false)                     \
  X(kVersionLabel, "version:", false)                              \
  X(kRevisionLabel, "revision:", false)                            \
  X(kUnknownError, "unknown error", false)                         \
  X(kOptV, "-v", false)                                            \
  X(kMissingModeText, "missing --mode parameter", false)           \
  X(kOptVersion, "--version", false)                               \
  X(kUnknownModeText, "unknown mode:", false)                      \
  X(kNoPycompatText, "not using pycompat", false)                  \
  X(kOptMode, "--mode", false)                                     \
  X(kOptGetInfohash, "--get-infohash", false)                      \
  X(kMissingPathText, "missing path", false)                       \
  X(kOptGetFileInfo, "--get-file-info", false)                     \
  X(kOptGetFileInfoWithId, "--get-file-info-with-id", false)       \
  X(kException, "Exception", true)                                 \
  X(kDunderMain, "__main__", true)                                 \
  X(kDunderName, "__name__", true)                                 \
  X(kDunderTest, "__test__", true)                                 \
  X(kUnderscoreExit, "_exit", true)                                \
  X(kAbspath, "abspath", true)                                     \
  X(kApptype, "apptype", true)                                     \
  X(kArgv, "argv", true)                                           \
  X(kBinascii, "binascii", true)                                   \
  X(kBrivane, "brivane", true)                                     \
  X(kContentId, "content_id", true)                                \
  X(kCore, "core", true)                                           \
  X(kDirname, "dirname", true)                                     \
  X(kDumps, "dumps", true)                                         \
  X(kExit, "exit", true)                                           \
  X(kHexlify, "hexlify", true)                                     \
  X(kInsert, "insert", true)                                       \
  X(kJoin, "join", true)                                           \
  X(kJson, "json", true)                                           \
  X(kLive, "live", true)                                           \
  X(kOs, "os", true)                                               \
  X(kParams, "params", true)                                       \
  X(kPath, "path", true)                                           \
  X(kPathHooks, "path_hooks", true)                                \
  X(kPrintExc, "print_exc", true)                                  \
  X(kRun, "run", true)                                             \
  X(kStderr, "stderr", true)                                       \
  X(kSys, "sys", true)                                             \
  X(kTraceback, "traceback", true)                                 \
  X(kUsePycompat, "use_pycompat", true)                            \
  X(kXrange, "xrange", true)                                       \
  CORE_ENGINE_NAME_TABLE(X)

#define CORE_NAME_INDEX(index, literal, interned) index,
enum Name : int { CORE_NAME_TABLE(CORE_NAME_INDEX) kIndexedNameCount };
#undef CORE_NAME_INDEX

// The whole table, made at compile time: the entries above, in their order,
// then each literal of the mode rows (their words, modules and entry points)
// that is not an entry yet, interned. So a literal that several rows name is
// one entry, and a mode row adds its names by being written.
namespace name_table {

#define CORE_NAME_ENTRY(index, literal, interned) {literal, sizeof(literal) - 1, interned},
constexpr StringEntry kIndexed[] = {CORE_NAME_TABLE(CORE_NAME_ENTRY)};
#undef CORE_NAME_ENTRY

#define CORE_MODE_LITERALS(stem, word, module, entry, shape, fake_client) word, module, #entry,
constexpr const char *kModeLiterals[] = {CORE_MODE_TABLE(CORE_MODE_LITERALS)};
#undef CORE_MODE_LITERALS

struct Table {
  StringEntry entries[kIndexedNameCount + sizeof(kModeLiterals) / sizeof(kModeLiterals[0])];
  int count;
  // No indexed literal twice (an index would name a second entry), and no
  // mode literal among the plain entries (it must be interned).
  bool sound;
};

constexpr bool same_text(const char *a, const char *b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

constexpr Py_ssize_t text_length(const char *text) {
  Py_ssize_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

// The entry of `literal`, or -1.
constexpr int find(const Table &table, const char *literal) {
  for (int i = 0; i < table.count; ++i) {
    if (same_text(table.entries[i].literal, literal)) return i;
  }
  return -1;
}

constexpr Table build() {
  Table table{};
  table.sound = true;
  for (const StringEntry &entry : kIndexed) {
    if (find(table, entry.literal) >= 0) table.sound = false;
    table.entries[table.count++] = entry;
  }
  for (const char *literal : kModeLiterals) {
    int found = find(table, literal);
    if (found < 0) {
      table.entries[table.count++] = {literal, text_length(literal), true};
    } else if (!table.entries[found].interned) {
      table.sound = false;
    }
  }
  return table;
}

constexpr Table kTable = build();
static_assert(kTable.sound, "a literal of the name table stands twice, or a mode literal is plain");

}  // namespace name_table

constexpr int kNameCount = name_table::kTable.count;

// The entry of a literal of the mode table (at compile time).
constexpr Name mode_name(const char *literal) {
  return static_cast<Name>(name_table::find(name_table::kTable, literal));
}

// The name's string object, of the state that the current call holds: the
// names are the first of the program's objects in a module state.
inline PyObject *name(Name n) { return current_context->state->program[n]; }

// Makes every entry of the table, in its order, into `state`. -1 at the
// first failure.
int make_names(ModuleState *state);

}  // namespace core

#endif
