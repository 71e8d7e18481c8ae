// The engine's tools and front ends, as the mode dispatcher reaches them: the
// mode word, the module that holds the entry point, the entry's name and the
// shape of its call.
#ifndef CORE_ENGINE_ENGINE_H
#define CORE_ENGINE_ENGINE_H

#include "module/names.h"

namespace core {

enum class CallShape {
  kAppTypeAndParams,      // main(apptype, params)
  kParamsOnly,            // main(params)
  kAppTypeAndInstallDir,  // start(apptype, install_dir)
};

struct ModeRow {
  Name word;
  Name module;
  Name entry;  // kMain or kStart
  CallShape shape;
  bool fake_client;  // adds the keyword fake_client=True
};

// In the order in which the mode words are compared.
extern const ModeRow kModeRows[];
extern const int kModeRowCount;

}  // namespace core

#endif
